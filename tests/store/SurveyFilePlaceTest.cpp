// The survey file's place: a file deleted, moved, renamed or put back while the program runs.
#include "SurveyFileFixture.h"
#include "WindowInput.h"

namespace {

using platform::dao::Database;

// The file deleted, moved, renamed or replaced by another program while the program has it
// open: the entry is not saved, the clerk is told where the file should be, the form keeps the
// entry, and no new file is made in its place; the file that was moved keeps what it had. A copy
// put in its place is a file at the path again: it takes the entries from then on.
TEST_F(SurveyFile, AFileGoneFromItsPlaceTakesNoEntryAndNoNewFileIsMade)
{
    const QString path = SurveyDatabasePath();
    const struct
    {
        const char *name;
        std::function<QString()> take; // moves the file away; where it went, if anywhere
        bool replaced;                 // another file stands at the path afterwards, and takes the entries
    } cases[] = {
        {"deleted", [&] { return QFile::remove(path) ? QString() : QStringLiteral("(not removed)"); }, false},
        {"renamed in its folder",
         [&] {
             const QString to = folder.filePath("PostCodes-old.mdb");
             return QFile::rename(path, to) ? to : QStringLiteral("(not renamed)");
         },
         false},
        {"moved to another folder",
         [&] {
             const QString to = folder.filePath("elsewhere/PostCodes.mdb");
             return QDir().mkpath(folder.filePath("elsewhere")) && QFile::rename(path, to)
                        ? to
                        : QStringLiteral("(not moved)");
         },
         false},
        {"replaced by a copy",
         [&] {
             const QString to = folder.filePath("PostCodes-old.mdb");
             return QFile::rename(path, to) && QFile::copy(to, path) ? to : QStringLiteral("(not replaced)");
         },
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder.filePath("elsewhere")).removeRecursively();
        QFile::remove(folder.filePath("PostCodes-old.mdb"));
        QFile::remove(path);
        messages.clear();
        resets = 0;
        OpenSurveyDatabase();
        StoreEntries({"2000"});
        ASSERT_TRUE(messages.empty());
        const QString movedTo = c.take();
        // Every entry after, not the first alone, is refused.
        StoreEntries({"3000", "4000"});
        if (c.replaced) {
            EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
            EXPECT_EQ(resets, 3);
            CloseSurveyStore();
            const auto rows = QueryFile(path, "SELECT Code FROM Survey ORDER BY rowid");
            ASSERT_EQ(rows.size(), 3u);
            EXPECT_EQ(rows[2].at(0).toInt(), 4000);
            EXPECT_EQ(QueryFile(movedTo, "SELECT Code FROM Survey").size(), 1u);
            continue;
        }
        ASSERT_EQ(messages.size(), 2u);
        for (const auto &[message, code] : {std::pair{messages[0], "3000"}, std::pair{messages[1], "4000"}}) {
            EXPECT_TRUE(message.text.startsWith(QStringLiteral("The postcode %1 was not saved.").arg(code)))
                << message.text.toStdString();
            EXPECT_TRUE(
                message.text.contains(QDir::toNativeSeparators(path) + " is no longer in Kestrova's folder"))
                << message.text.toStdString();
        }
        EXPECT_EQ(resets, 1);
        CloseSurveyStore();
        EXPECT_EQ(QFile::exists(path), c.replaced);
        if (!movedTo.isEmpty()) {
            const auto rows = QueryFile(movedTo, "SELECT Code FROM Survey");
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows[0].at(0).toInt(), 2000);
        }
    }
}

// The program's folder, or a folder above it, changed from outside while the program runs:
// every entry goes into the file at the program's path or is refused, never into a file that is
// somewhere else now; a copy put at the path (a backup put back, a folder restored by a copying
// tool) takes the entries from then on, once it passes every check of a start.
TEST_F(SurveyFile, EveryEntryGoesToTheFileAtTheProgramsPathWhateverChangedAboveIt)
{
    const QString root = folder.path();
    const auto at = [&root](const QString &relative) { return QDir(root).filePath(relative); };
    const auto move = [&at](const QString &from, const QString &to) {
        ASSERT_TRUE(QFile::rename(at(from), at(to))) << from.toStdString() << " -> " << to.toStdString();
    };
    const auto makeFolder = [&at](const QString &relative) { ASSERT_TRUE(QDir().mkpath(at(relative))); };
    const auto copy = [&at](const QString &from, const QString &to) {
        ASSERT_TRUE(QFile::copy(at(from), at(to))) << from.toStdString() << " -> " << to.toStdString();
    };
    struct Step
    {
        std::function<void()> change; // what happens to the files before the entry
        const char *postcode;
        const char *refusal; // empty when the entry is stored
    };
    const char *gone = "is no longer in Kestrova's folder";
    const struct
    {
        const char *name;
        const char *programFolder;
        std::vector<Step> steps;
        // Where each file is at the end, and the postcodes it holds.
        std::vector<std::pair<const char *, std::vector<int>>> files;
    } cases[] = {
        {"the program's folder renamed, made again with the file put back, the file renamed",
         "shop",
         {{[] {}, "2000", ""},
          {[&] { move("shop", "shop-old"); }, "3000", gone},
          {[&] {
               makeFolder("shop");
               move("shop-old/PostCodes.mdb", "shop/PostCodes.mdb");
           },
           "4000", ""},
          {[&] { move("shop/PostCodes.mdb", "shop/PostCodes-renamed.mdb"); }, "5000", gone}},
         {{"shop/PostCodes-renamed.mdb", {2000, 4000}}}},
        {"the program's folder deleted and made again with the file put back, the file renamed",
         "shop",
         {{[] {}, "2000", ""},
          {[&] {
               move("shop/PostCodes.mdb", "kept.mdb");
               ASSERT_TRUE(QDir(at("shop")).removeRecursively());
           },
           "3000", gone},
          {[&] {
               makeFolder("shop");
               move("kept.mdb", "shop/PostCodes.mdb");
           },
           "4000", ""},
          {[&] { move("shop/PostCodes.mdb", "shop/PostCodes-renamed.mdb"); }, "5000", gone}},
         {{"shop/PostCodes-renamed.mdb", {2000, 4000}}}},
        {"a folder above renamed and copied back by a copying tool",
         "a/shop",
         {{[] {}, "2000", ""},
          {[&] {
               move("a", "a-old");
               Shell(QStringLiteral("cp"), {QStringLiteral("-a"), at("a-old"), at("a")});
           },
           "3000", ""},
          {[] {}, "4000", ""}},
         {{"a/shop/PostCodes.mdb", {2000, 3000, 4000}}, {"a-old/shop/PostCodes.mdb", {2000}}}},
        {"the file deleted, then a backup put back",
         "shop",
         {{[] {}, "2000", ""},
          {[&] {
               copy("shop/PostCodes.mdb", "backup.mdb");
               ASSERT_TRUE(QFile::remove(at("shop/PostCodes.mdb")));
           },
           "3000", gone},
          {[&] { copy("backup.mdb", "shop/PostCodes.mdb"); }, "4000", ""},
          {[] {}, "5000", ""}},
         {{"shop/PostCodes.mdb", {2000, 4000, 5000}}, {"backup.mdb", {2000}}}},
        {"the file deleted, then another program's file put in its place",
         "shop",
         {{[] {}, "2000", ""},
          {[&] {
               copy("shop/PostCodes.mdb", "backup.mdb");
               ASSERT_TRUE(QFile::remove(at("shop/PostCodes.mdb")));
               ExecInFile(at("shop/PostCodes.mdb"),
                          "PRAGMA application_id=1234; CREATE TABLE Survey (Date, Code);");
           },
           "3000", "is not a survey database of Kestrova"},
          // Told again, by its cause, for as long as that file is there; the backup put back in
          // its place is taken.
          {[] {}, "4000", "is not a survey database of Kestrova"},
          {[&] {
               ASSERT_TRUE(QFile::remove(at("shop/PostCodes.mdb")));
               copy("backup.mdb", "shop/PostCodes.mdb");
           },
           "5000", ""}},
         {{"shop/PostCodes.mdb", {2000, 5000}}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString &name : Listing(root)) {
            if (QFileInfo(at(name)).isDir())
                QDir(at(name)).removeRecursively();
            else
                QFile::remove(at(name));
        }
        makeFolder(c.programFolder);
        platform::SetAppPath(at(c.programFolder));
        messages.clear();
        OpenSurveyDatabase();
        for (const Step &step : c.steps) {
            SCOPED_TRACE(step.postcode);
            step.change();
            if (HasFatalFailure())
                return;
            const std::size_t told = messages.size();
            StoreEntries({step.postcode});
            if (QString(step.refusal).isEmpty()) {
                EXPECT_EQ(messages.size(), told) << messages.back().text.toStdString();
            } else {
                ASSERT_EQ(messages.size(), told + 1);
                ExpectNotSaved(messages.back(), step.postcode, step.refusal);
            }
        }
        CloseSurveyStore();
        for (const auto &[file, codes] : c.files) {
            SCOPED_TRACE(file);
            std::vector<int> held;
            for (const auto &row : QueryFile(at(file), "SELECT Code FROM Survey ORDER BY rowid"))
                held.push_back(row.at(0).toInt());
            EXPECT_EQ(held, codes);
        }
    }
}

// A file moved away while the program runs is not analysed: nothing is written to it, and the
// clerk is told where the file should be.
TEST_F(SurveyFileAnalysis, AFileMovedAwayIsNotAnalysed)
{
    entry->Code_Text->setText("2000");
    AddSurveyEntry();
    ASSERT_TRUE(messages.empty());
    const QString movedTo = folder.filePath("PostCodes-old.mdb");
    ASSERT_TRUE(QFile::rename(SurveyDatabasePath(), movedTo));
    const QByteArray before = BytesOrMarker(movedTo);
    AnalyseDecember();
    EXPECT_TRUE(shown.empty());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains(QDir::toNativeSeparators(SurveyDatabasePath()) +
                                          " is no longer in Kestrova's folder"))
        << messages[0].text.toStdString();
    EXPECT_FALSE(Entry::SurveyFileRefused());
    CloseSurveyStore();
    EXPECT_EQ(BytesOrMarker(movedTo), before);
    EXPECT_FALSE(QFile::exists(SurveyDatabasePath()));
}

void CutTo(const QString &path, qint64 size)
{
    ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), size), 0);
}

// The file written by someone else while the program holds it, the file itself staying at its
// path: a backup copied over it, the file cut short, a page overwritten right after an entry.
// Before the next entry the program lets go of all it holds of the file and opens it again with
// every check of a start: a sound file then takes the entry, with nothing of what the program
// held of the old content written into it; a damaged one is refused with its cause and left as
// it is.
TEST_F(SurveyFile, AFileWrittenByAnotherIsOpenedAgainBeforeTheNextEntry)
{
    const QString path = SurveyDatabasePath();
    const QString backup = folder.filePath("backup.mdb");
    const struct
    {
        const char *name;
        std::function<void()> write;
        std::vector<int> kept; // the codes the file holds after the next entry, 3000; empty when refused
        const char *why;       // the cause told when the file is refused
    } cases[] = {
        {"a backup of the same size copied over", [&] { CopyOver(backup, path); }, {2000, 3000}, ""},
        {"a larger backup copied over",
         [&] {
             QFile::remove(backup);
             MakeStore(backup, 4500);
             CopyOver(backup, path);
         },
         {}, // checked below: the backup's 1500 rows and the entry
         ""},
        {"cut to nothing", [&] { CutTo(path, 0); }, {}, "The file is empty."},
        {"cut to half", [&] { CutTo(path, QFileInfo(path).size() / 2); }, {}, "it was cut short"},
        {"cut by one byte", [&] { CutTo(path, QFileInfo(path).size() - 1); }, {}, "it was cut short"},
        {"a page overwritten", [&] { DamageMiddlePage(path, 600); }, {}, "is damaged"},
        // As a tool that keeps a file's modification time does: the header, the size and the
        // modification time are as the program's write left them; only the file's status time,
        // which no program can set, has moved on.
        {"a page overwritten, its modification time then set back",
         [&] {
             struct stat was = {};
             ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &was), 0);
             DamageMiddlePage(path, 600);
             const timespec times[2] = {{0, UTIME_OMIT}, was.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
             struct stat now = {};
             ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &now), 0);
             ASSERT_EQ(now.st_mtim.tv_sec, was.st_mtim.tv_sec);
             ASSERT_EQ(now.st_mtim.tv_nsec, was.st_mtim.tv_nsec);
             ASSERT_EQ(now.st_size, was.st_size);
         },
         {},
         "is damaged"},
        // The engine then reads no database in the file at all.
        {"its header overwritten",
         [&] {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             ASSERT_EQ(file.write("Overwritten....."), 16);
         },
         {},
         "is not a survey database of Kestrova"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(BeginWithEntries(backup));
        struct stat before = {};
        ::stat(QFile::encodeName(path).constData(), &before);
        // Right after the program's own write, within the moment in which a file's time may not
        // move on.
        c.write();
        struct stat after = {};
        ::stat(QFile::encodeName(path).constData(), &after);
        ASSERT_EQ(after.st_ino, before.st_ino) << "the file was replaced, not written in place";
        const QByteArray written = BytesOrMarker(path);
        StoreEntries({"3000"});
        const bool refused = *c.why != '\0';
        if (refused) {
            if (messages.size() != 1u) {
                ADD_FAILURE() << messages.size() << " messages";
                continue;
            }
            EXPECT_TRUE(messages[0].text.startsWith("The postcode 3000 was not saved."))
                << messages[0].text.toStdString();
            EXPECT_TRUE(messages[0].text.contains(QDir::toNativeSeparators(path) + ' ' +
                                                  (QString(c.why).startsWith("is ") ? c.why : "is damaged.")))
                << messages[0].text.toStdString();
            EXPECT_TRUE(messages[0].text.contains(c.why)) << messages[0].text.toStdString();
            CloseSurveyStore();
            EXPECT_EQ(BytesOrMarker(path), written);
            continue;
        }
        EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
        CloseSurveyStore();
        EXPECT_EQ(QueryFile(path, "PRAGMA integrity_check"), (std::vector<std::vector<QVariant>>{{"ok"}}));
        const auto rows = QueryFile(path, "SELECT Code FROM Survey ORDER BY rowid");
        std::vector<int> codes;
        for (const auto &row : rows)
            codes.push_back(row.at(0).toInt());
        if (c.kept.empty()) {
            EXPECT_EQ(codes.size(), 4501u);
            EXPECT_EQ(codes.back(), 3000);
        } else {
            codes.erase(codes.begin(), codes.begin() + 3000);
            EXPECT_EQ(codes, c.kept);
        }
    }
}

// A backup copied over the file while the program runs is what the next analysis counts: the
// file is opened again, read through, and counted as the disk holds it, not as the program held
// it before.
TEST_F(SurveyFileAnalysis, AFileWrittenByAnotherIsOpenedAgainBeforeTheAnalysis)
{
    const QString backup = folder.filePath("backup.mdb");
    MakeStore(backup, 1000);
    entry->Code_Text->setText("3000");
    AddSurveyEntry();
    ASSERT_TRUE(messages.empty());
    CopyOver(backup, SurveyDatabasePath());
    AnalyseDecember();
    ASSERT_TRUE(messages.empty()) << messages[0].text.toStdString();
    ASSERT_EQ(shown.size(), 1u);
    // The backup's entries, half of them 0800 and half 2000; not the entry it lacks.
    EXPECT_EQ(Counts(shown[0].postcodes), (std::vector<QStringList>{{"800", "500"}, {"2000", "500"}}));
    CloseSurveyStore();
    EXPECT_EQ(QueryFile(SurveyDatabasePath(), "PRAGMA integrity_check"),
              (std::vector<std::vector<QVariant>>{{"ok"}}));
    EXPECT_EQ(QueryFile(SurveyDatabasePath(), "SELECT COUNT(*) FROM Survey").at(0).at(0).toInt(), 1000);
}

// A backup copied over the file in place while the program runs decides whether "Analyse This!"
// grows the window: it grows only when the file now at the path has entries, whatever the file
// the program held before had.
TEST_F(SurveyFileAnalysis, AFileWrittenByAnotherDecidesWhetherTheWindowGrows)
{
    const QString path = SurveyDatabasePath();
    const QString backup = folder.filePath("backup.mdb");
    const struct
    {
        const char *name;
        int held;   // the entries of the file the program opened
        int copied; // the entries of the backup copied over it
    } cases[] = {
        {"a backup without entries over a survey with entries", 3, 0},
        {"a backup with entries over a survey without entries", 0, 3},
    };
    input::ShowActive(entry);
    const double compact = entry->OuterHeight();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        Reopen([&] { MakeStore(path, c.held); });
        QFile::remove(backup);
        MakeStore(backup, c.copied);
        CopyOver(backup, path);
        input::Click(entry->menuBar(), entry->Analyse);
        EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
        const bool grows = c.copied > 0;
        EXPECT_EQ(entry->Analyse->text(), QString(grows ? "Roll Up" : "Analyse This!"));
        EXPECT_EQ(entry->OuterHeight() > compact + 100, grows) << entry->OuterHeight();
        if (entry->Analyse->text() == "Roll Up")
            input::Click(entry->menuBar(), entry->Analyse);
        ASSERT_EQ(entry->Analyse->text(), "Analyse This!");
    }
}

// A backup copied over the file while an analysis counts it, or while its report is open: the
// analysis writes nothing more into the file (neither its counters nor the dropping of them),
// and the next entry opens the copy again and goes into it. Copied while it counts, the analysis
// tells that the file changed under the count.
TEST_F(SurveyFileAnalysis, AFileWrittenByAnotherDuringAnAnalysisTakesNothingMoreFromIt)
{
    const QString path = SurveyDatabasePath();
    const QString backup = folder.filePath("backup.mdb");
    const struct
    {
        const char *name;
        bool whileCounting; // or while the report is open
    } cases[] = {{"while counting", true}, {"while the report is open", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        shown.clear();
        messages.clear();
        QFile::remove(backup);
        Reopen([&] { MakeStore(path, 2000); });
        MakeStore(backup, 1000);
        entry->Code_Text->setText("3000");
        AddSurveyEntry();
        ASSERT_TRUE(messages.empty()) << messages[0].text.toStdString();
        onShow = nullptr;
        if (c.whileCounting)
            DuringTheCount([&] { CopyOver(backup, path); });
        else
            onShow = [&](Report &) { CopyOver(backup, path); };
        AnalyseDecember();
        onShow = nullptr;
        EXPECT_EQ(Contents(path), Contents(backup)) << "the analysis wrote into the file copied over";
        if (c.whileCounting) {
            EXPECT_TRUE(shown.empty());
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_TRUE(messages[0].text.contains(
                QDir::toNativeSeparators(path) + " was written by another program while Kestrova counted it"))
                << messages[0].text.toStdString();
        } else {
            EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
        }
        messages.clear();
        entry->Code_Text->setText("4000");
        AddSurveyEntry();
        EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
        CloseSurveyStore();
        EXPECT_EQ(QueryFile(path, "PRAGMA integrity_check"), (std::vector<std::vector<QVariant>>{{"ok"}}));
        const auto rows = QueryFile(path, "SELECT Code FROM Survey ORDER BY rowid");
        ASSERT_EQ(rows.size(), 1001u);
        EXPECT_EQ(rows.back().at(0).toInt(), 4000);
        OpenSurveyDatabase();
    }
}

} // namespace
