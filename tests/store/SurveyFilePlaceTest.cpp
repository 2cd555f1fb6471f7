// The survey file's place: a file deleted, moved, renamed or put back while the program runs.
#include "SurveyFileFixture.h"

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

} // namespace
