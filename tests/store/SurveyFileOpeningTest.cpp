// Opening the survey file: files that cannot be used, a file held for a moment, a full disk, two
// copies starting together, a start that stores nothing, and tables made by other tools.
#include "FailingOpens.h"
#include "HeldWaitClock.h"
#include "InstanceNames.h"
#include "MountedFolder.h"
#include "SurveyFileFixture.h"
#include "SystemCallStandIn.h"

#include "platform/dao/FileSystem.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <optional>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using platform::dao::Database;

// A file or folder that cannot be used, as a case of the test below: how it is made, whether
// the program runs as a user who owns none of the test's files (a clerk's account), what the
// message says of the cause, and what the clerk can do.
struct BadInputCase
{
    const char *name;
    std::function<void(SurveyFile &)> prepare;
    bool unprivileged;
    const char *says;
    const char *then; // what the clerk can do
};

void PrintTo(const BadInputCase &c, std::ostream *os)
{
    *os << c.name;
}

std::vector<BadInputCase> BadInputCases()
{
    return {
        {"zero-length file",
         [](SurveyFile &) {
             QFile file(SurveyDatabasePath());
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         },
         false, "is damaged", "keep a copy for repair, and move it away to begin a new survey."},
        {"truncated file",
         [](SurveyFile &) {
             MakeStore(SurveyDatabasePath(), 20000);
             QFile file(SurveyDatabasePath());
             ASSERT_TRUE(file.resize(file.size() / 2));
         },
         false, "is damaged", "keep a copy for repair, and move it away to begin a new survey."},
        // The engine reads what is missing at the end as zeros, and its checks find nothing wrong.
        {"file cut by one byte",
         [](SurveyFile &) {
             MakeStore(SurveyDatabasePath(), 3001);
             QFile file(SurveyDatabasePath());
             ASSERT_TRUE(file.resize(file.size() - 1));
         },
         false, "it was cut short", "keep a copy for repair, and move it away to begin a new survey."},
        {"file cut to fewer pages than its header counts",
         [](SurveyFile &) {
             MakeStore(SurveyDatabasePath(), 3001);
             QFile file(SurveyDatabasePath());
             ASSERT_TRUE(file.resize(file.size() - 4096));
         },
         false, "it was cut short", "keep a copy for repair, and move it away to begin a new survey."},
        // A sound file that another program wrote more bytes onto, short of a page.
        {"file with bytes added to its end",
         [](SurveyFile &) {
             MakeStore(SurveyDatabasePath(), 3001);
             QFile file(SurveyDatabasePath());
             ASSERT_TRUE(file.open(QIODevice::Append));
             ASSERT_EQ(file.write(QByteArray("Sales figures, please keep\n").repeated(20)), 540);
         },
         false,
         "The file goes on for 540 bytes past the end of its last page: something was added to its end.",
         "keep a copy for repair, and move it away to begin a new survey."},
        {"PostCodes.mdb is a folder", [](SurveyFile &) { ASSERT_TRUE(QDir().mkdir(SurveyDatabasePath())); },
         false, "is a folder", "Move or rename that folder."},
        {"read-only file",
         [](SurveyFile &f) {
             MakeStore(SurveyDatabasePath(), 3);
             f.Permit(0777, 0444, false);
         },
         true, "no permission to write", "Ask for write permission on both."},
        {"read-only folder with the file",
         [](SurveyFile &f) {
             MakeStore(SurveyDatabasePath(), 3);
             f.Permit(0555, 0644, true);
         },
         true, "no permission to write", "Ask for write permission on both."},
        {"read-only folder without the file", [](SurveyFile &f) { f.Permit(0555, std::nullopt, false); },
         true, "no permission to write", "Ask for write permission on both."},
        {"file held by another program",
         [](SurveyFile &f) {
             MakeStore(SurveyDatabasePath(), 3);
             ASSERT_EQ(sqlite3_open(SurveyDatabasePath().toUtf8().constData(), &f.holder), SQLITE_OK);
             ASSERT_EQ(sqlite3_exec(f.holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
         },
         false, "in use by another program or another copy of Kestrova", "Close it and try again."},
        {"another program's database",
         [](SurveyFile &f) {
             f.PrepareFile("PRAGMA application_id=1234; CREATE TABLE Survey (Date, Code);");
         },
         false, "is not a survey database of Kestrova",
         "move or rename it, and a new survey is made at the next start."},
        {"another program's database with tables of its own and no survey",
         [](SurveyFile &f) { f.PrepareFile("CREATE TABLE Sales (Day TEXT, Amount REAL);"); }, false,
         "is not a survey database of Kestrova",
         "move or rename it, and a new survey is made at the next start."},
        {"another program's file",
         [](SurveyFile &) {
             QFile file(SurveyDatabasePath());
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write(QByteArray("Sales figures, please keep\n").repeated(300));
         },
         false, "is not a survey database of Kestrova",
         "move or rename it, and a new survey is made at the next start."},
        // The header's write version, read version and schema format, each one newer than this
        // engine knows.
        {"newer file format to write",
         [](SurveyFile &) {
             MakeNewerStore({{18, 3}});
         },
         false, "was made by a newer program",
         "use a newer version of Kestrova with it, or move or rename it, and a new survey is made at the "
         "next start."},
        {"newer file format to read",
         [](SurveyFile &) {
             MakeNewerStore({{18, 3}, {19, 3}});
         },
         false, "was made by a newer program",
         "use a newer version of Kestrova with it, or move or rename it, and a new survey is made at the "
         "next start."},
        {"newer schema format",
         [](SurveyFile &) {
             MakeNewerStore({{47, 5}});
         },
         false, "was made by a newer program",
         "use a newer version of Kestrova with it, or move or rename it, and a new survey is made at the "
         "next start."},
        // Every entry goes into the index, whose order of texts only the tool that made it has.
        {"an index on Survey in a collation Kestrova lacks",
         [](SurveyFile &f) {
             f.PrepareFile(
                 "CREATE TABLE Survey (Date DATETIME, Code TEXT);"
                 "CREATE INDEX ByCode ON Survey (Code COLLATE SHOPORDER);"
                 "INSERT INTO Survey VALUES ('2026-12-01 08:00:00', '0800'), ('2026-12-01 09:00:00', "
                 "'2000');");
         },
         false,
         "The index ByCode of Survey sorts its entries in the order SHOPORDER, which the program that made "
         "it "
         "defined and Kestrova does not have",
         "move it away to begin a new survey."},
        {"a field of Survey kept unique in a collation Kestrova lacks",
         [](SurveyFile &f) {
             f.PrepareFile(
                 "CREATE TABLE Survey (Date DATETIME, Code TEXT COLLATE SHOPORDER UNIQUE);"
                 "INSERT INTO Survey VALUES ('2026-12-01 08:00:00', '0800'), ('2026-12-01 09:00:00', "
                 "'2000');");
         },
         false, "Survey keeps the field Code unique by sorting its texts in the order SHOPORDER",
         "move it away to begin a new survey."},
        // The file's first 16 bytes still say it is a database; what follows them is gone.
        {"header damaged after its first 16 bytes",
         [](SurveyFile &) { MakeStoreWithHeaderFrom16(QByteArray(84, '\xff')); }, false, "is damaged",
         "keep a copy for repair, and move it away to begin a new survey."},
        {"header zeroed after its first 16 bytes",
         [](SurveyFile &) { MakeStoreWithHeaderFrom16(QByteArray(84, '\0')); }, false, "is damaged",
         "keep a copy for repair, and move it away to begin a new survey."},
        {"Survey is a view",
         [](SurveyFile &f) {
             f.PrepareFile("CREATE TABLE Entries (Date DATETIME, Code SMALLINT);"
                           "INSERT INTO Entries VALUES ('2026-12-01 08:00:00', 800);"
                           "CREATE VIEW Survey AS SELECT * FROM Entries;");
         },
         false, "holds no survey table that Kestrova can use",
         "move or rename it, and a new survey is made at the next start."},
        {"Survey is an index",
         [](SurveyFile &f) {
             f.PrepareFile("CREATE TABLE Entries (Date, Code); CREATE INDEX survey ON Entries (Code);");
         },
         false, "holds no survey table that Kestrova can use",
         "move or rename it, and a new survey is made at the next start."},
        {"PostCodes.mdb is a pipe",
         [](SurveyFile &) {
             ASSERT_EQ(mkfifo(QFile::encodeName(SurveyDatabasePath()).constData(), 0644), 0);
         },
         false, "is not a regular file", "move or rename it."},
        {"unreadable file",
         [](SurveyFile &f) {
             MakeStore(SurveyDatabasePath(), 3);
             f.Permit(0777, 0200, true);
         },
         true, "no permission to read", "Ask for permission to read and write it."},
        {"link to a missing file",
         [](SurveyFile &) {
             ASSERT_EQ(symlink("PostCodes-moved.mdb", QFile::encodeName(SurveyDatabasePath()).constData()),
                       0);
         },
         false, "is a link to a file that does not exist",
         "put the file back where the link points, or remove the link to begin a new survey."},
        // The start reads the first and last rows well; the check finds the damage between
        // them before the entry is written.
        {"damaged page inside the file",
         [](SurveyFile &) { MakeDamagedStore(SurveyDatabasePath(), 3000, 600); }, false, "is damaged",
         "keep a copy for repair, and move it away to begin a new survey."},
        // Where the engine keeps files of its own beside the survey, something it cannot use.
        {"a link where the journal goes",
         [](SurveyFile &) {
             MakeStore(SurveyDatabasePath(), 3);
             ASSERT_TRUE(QFile::link("PostCodes-kept.mdb-journal", SurveyDatabasePath() + "-journal"));
         },
         false, "PostCodes.mdb-journal, and a link, which the engine does not follow, stands there",
         "move or rename it, then try again."},
        // No survey is made beside it: it would be one that takes no entry.
        {"a folder where the journal goes, and no survey yet",
         [](SurveyFile &) { ASSERT_TRUE(QDir().mkdir(SurveyDatabasePath() + "-journal")); }, false,
         "PostCodes.mdb-journal, and a folder stands there", "move or rename it, then try again."},
        {"a folder where the write-ahead log goes",
         [](SurveyFile &) {
             MakeStore(SurveyDatabasePath(), 3);
             ASSERT_TRUE(QDir().mkdir(SurveyDatabasePath() + "-wal"));
         },
         false, "PostCodes.mdb-wal, and a folder stands there", "move or rename it, then try again."},
        {"a folder where the index of the write-ahead log goes, in write-ahead mode",
         [](SurveyFile &) {
             MakeStore(SurveyDatabasePath(), 3);
             ExecInFile(SurveyDatabasePath(), "PRAGMA journal_mode=WAL;");
             ASSERT_TRUE(QDir().mkdir(SurveyDatabasePath() + "-shm"));
         },
         false, "PostCodes.mdb-shm, and a folder stands there", "move or rename it, then try again."},
        {"file in write-ahead mode read by another program",
         [](SurveyFile &f) {
             MakeStore(SurveyDatabasePath(), 3);
             ExecInFile(SurveyDatabasePath(), "PRAGMA journal_mode=WAL;");
             f.HoldInAnotherProcess("BEGIN; SELECT COUNT(*) FROM Survey;");
         },
         false, "in use by another program or another copy of Kestrova", "Close it and try again."},
        {"Survey without row ids",
         [](SurveyFile &f) {
             f.PrepareFile("PRAGMA application_id=1263752278;"
                           "CREATE TABLE Survey (Date DATETIME, Code SMALLINT, PRIMARY KEY (Date, Code)) "
                           "WITHOUT ROWID;");
         },
         false, "Survey is a table without row ids, a kind of table that Kestrova cannot use",
         "move it away to begin a new survey."},
        {"Survey is a virtual table",
         [](SurveyFile &f) { f.PrepareFile("CREATE VIRTUAL TABLE Survey USING fts5(Date, Code);"); }, false,
         "Survey is a virtual table", "move it away to begin a new survey."},
        {"Survey without the fields Date and Code",
         [](SurveyFile &f) { f.PrepareFile("CREATE TABLE Survey (a TEXT, b TEXT);"); }, false,
         "Survey has no field Date", "move it away to begin a new survey."},
        {"Survey without the field Code",
         [](SurveyFile &f) { f.PrepareFile("CREATE TABLE Survey (Date TEXT, Postcode INTEGER);"); }, false,
         "Survey has no field Code", "move it away to begin a new survey."},
        {"Date declared as a number",
         [](SurveyFile &f) { f.PrepareFile("CREATE TABLE Survey (Date INTEGER, Code TEXT);"); }, false,
         "The field Date of Survey is declared INTEGER, so it cannot hold a date and time",
         "move it away to begin a new survey."},
        {"Code declared as a date",
         [](SurveyFile &f) { f.PrepareFile("CREATE TABLE Survey (Date TEXT, Code DATE);"); }, false,
         "The field Code of Survey is declared DATE, so it cannot hold a whole number",
         "move it away to begin a new survey."},
        {"strict Survey whose Date takes only numbers",
         [](SurveyFile &f) { f.PrepareFile("CREATE TABLE Survey (Date REAL, Code INTEGER) STRICT;"); }, false,
         "The field Date of Survey is declared REAL, so it cannot hold a date and time",
         "move it away to begin a new survey."},
        {"Survey with a field that every row must fill",
         [](SurveyFile &f) {
             f.PrepareFile("CREATE TABLE Survey (Date TEXT, Code INTEGER, Till TEXT NOT NULL);");
         },
         false, "The field Till of Survey must have a value in every row, and Kestrova has none to give it.",
         "move it away to begin a new survey."},
        // The file's rules are held off while the engine is asked: the field is told, not the rule
        // that would refuse the row first.
        {"Survey with a field that every row must fill and a rule that refuses every entry",
         [](SurveyFile &f) {
             f.PrepareFile("CREATE TABLE Survey (Date TEXT, Code INTEGER, Till TEXT NOT NULL);"
                           "CREATE TRIGGER rule BEFORE INSERT ON Survey BEGIN "
                           "SELECT RAISE(ABORT, 'no entries today'); END;");
         },
         false, "The field Till of Survey must have a value in every row",
         "move it away to begin a new survey."},
        // Layouts whose declarations read as if a row gets a value of its own, and where the engine
        // gives none.
        {"Survey with a whole-number field in a key of two fields",
         [](SurveyFile &f) {
             f.PrepareFile("CREATE TABLE Survey (Till INTEGER NOT NULL, Date TEXT, Code INTEGER, "
                           "PRIMARY KEY (Till, Code));");
         },
         false, "The field Till of Survey must have a value in every row",
         "move it away to begin a new survey."},
        {"Survey with a field whose default is no value",
         [](SurveyFile &f) {
             f.PrepareFile("CREATE TABLE Survey (Date TEXT, Code INTEGER, Till TEXT NOT NULL DEFAULT NULL);");
         },
         false, "The field Till of Survey must have a value in every row",
         "move it away to begin a new survey."},
        {"strict Survey with a key of text",
         [](SurveyFile &f) {
             f.PrepareFile("CREATE TABLE Survey (Id TEXT PRIMARY KEY, Date TEXT, Code INTEGER) STRICT;");
         },
         false, "The field Id of Survey must have a value in every row",
         "move it away to begin a new survey."},
        {"Survey with a descending whole-number key, which is no row number",
         [](SurveyFile &f) {
             f.PrepareFile(
                 "CREATE TABLE Survey (Id INTEGER PRIMARY KEY DESC NOT NULL, Date TEXT, Code INTEGER);");
         },
         false, "The field Id of Survey must have a value in every row",
         "move it away to begin a new survey."},
        {"Date worked out by the file",
         [](SurveyFile &f) {
             f.PrepareFile("CREATE TABLE Survey (Stamp TEXT, Code INTEGER, Date TEXT AS (Stamp));");
         },
         false, "The field Date of Survey is worked out by the file", "move it away to begin a new survey."},
    };
}

// Each case with a survey folder of its own; what a case leaves (another program holding the
// file, the folder's permissions) is undone as the case ends, by SurveyFile's TearDown, so that
// its temporary folder can be removed.
class BadInput : public SurveyFile, public ::testing::WithParamInterface<BadInputCase>
{};

// Every file or folder that cannot be used is told by its cause, with the file's path and what
// the clerk can do, and is left exactly as it was; nothing else appears in the folder.
TEST_P(BadInput, IsToldByItsCauseAndLeftAsItWas)
{
    const BadInputCase &c = GetParam();
    SCOPED_TRACE(c.name);
    // The cases of a clerk's account need a folder that a user who owns none of the test's files
    // can enter; where there is none, the case is told as skipped.
    if (c.unprivileged && !NobodyReachesFolder())
        GTEST_SKIP() << "A user who owns none of the test's files cannot enter its folder "
                     << folder.path().toStdString()
                     << ", nor any shared temporary folder: not run: " << c.name;
    ASSERT_NO_FATAL_FAILURE(c.prepare(*this));
    const QStringList listing = Listing(folder.path());
    const QByteArray before = BytesOrMarker(SurveyDatabasePath());
    const QString said = InChild([this] { return StartAndStore(); }, c.unprivileged);
    EXPECT_TRUE(said.contains(c.says)) << said.toStdString();
    EXPECT_TRUE(said.contains(c.then)) << said.toStdString();
    // Told at start, before the clerk types a single entry, but for damage, which the check
    // that runs while the window is up finds.
    EXPECT_EQ(said.startsWith("The postcode 0800 was not saved."),
              QString(c.says) == "is damaged" && QString(c.name).startsWith("damaged"))
        << said.toStdString();
    EXPECT_TRUE(said.contains(QDir::toNativeSeparators(SurveyDatabasePath()))) << said.toStdString();
    EXPECT_EQ(BytesOrMarker(SurveyDatabasePath()), before);
    EXPECT_EQ(Listing(folder.path()), listing);
}

INSTANTIATE_TEST_SUITE_P(SurveyFile, BadInput, ::testing::ValuesIn(BadInputCases()),
                         [](const ::testing::TestParamInfo<BadInputCase> &instance) {
                             return InstanceName(instance.param.name);
                         });

// The system's open call of the engine's file layer, in its place while it lives: every open of the
// file of that name fails with the system's error given.
class OpenRefused
{
public:
    OpenRefused(const QString &name, int error)
    {
        name_ = QFile::encodeName(name);
        error_ = error;
    }

private:
    using Open = int (*)(const char *, int, int);
    static int Opening(const char *name, int flags, int mode)
    {
        if (name_ == name) {
            errno = error_;
            return -1;
        }
        return SystemCallStandIn<Open>::Original()(name, flags, mode);
    }
    static inline QByteArray name_;
    static inline int error_ = 0;
    const SystemCallStandIn<Open> standIn_{"open", &Opening};
};

// A file that the database engine cannot open is told by what kept it from opening the file:
// a path longer than the engine takes (for a survey there, or one to be made, as the administrator
// too), with the longest it takes, and the system's own reason for an open that the system
// refused. Only a refusal of the system's for want of permission is told as one. Every file is
// left as it was, and a survey at the longest path the engine takes opens and takes entries.
TEST_F(SurveyFile, AFileTheEngineCannotOpenIsToldByWhatKeptItFromOpening)
{
    // The longest path of a survey that the engine opens, and the longest at which a new one is
    // made: the engine keeps the journal at the survey's path with "-journal" added, and a new
    // survey is made under a longer name first (a dot before, a dash and eight digits after).
    const int longest = sqlite3_vfs_find(nullptr)->mxPathname - 8;
    const int longestNew = longest - 10;
    const QString top = QFileInfo(folder.path()).canonicalFilePath();
    // Makes the program's folder anew under the test's, so that the survey's path is that long.
    const auto programFolderFor = [&](int length) {
        QDir(top).removeRecursively();
        QDir().mkpath(top);
        QString at = top;
        const int left = length - static_cast<int>(at.size()) - int(sizeof "/PostCodes.mdb" - 1);
        const int parts = (left + 200) / 201;
        for (int part = 0, given = 0; part < parts; ++part) {
            const int letters = (left - parts) * (part + 1) / parts - given;
            given += letters;
            at += '/' + QString(letters, 'd');
        }
        EXPECT_TRUE(QDir().mkpath(at));
        platform::SetAppPath(at);
        EXPECT_EQ(QFile::encodeName(SurveyDatabasePath()).size(), length);
    };
    const auto surveyAt = [&](int length) {
        programFolderFor(length);
        // Made where the engine makes it, then moved in.
        MakeStore(top + "/made", 3);
        ASSERT_TRUE(QFile::rename(top + "/made", SurveyDatabasePath()));
    };
    const struct
    {
        const char *name;
        std::function<void()> make;
        int refusal; // the system's error for every open of the survey, or 0
        QString says;
    } cases[] = {
        {"a survey at a path one byte longer than the engine takes", [&] { surveyAt(longest + 1); }, 0,
         QStringLiteral("cannot be opened: its path is %1 bytes long, and the database engine opens a file "
                        "only at a path of up to %2 bytes (the path made whole, every link followed). "
                        "Kestrova has left the file as it is. Move Kestrova's folder, with the survey in it, "
                        "to a folder with a shorter path, then start Kestrova again.")
             .arg(longest + 1)
             .arg(longest)},
        {"a survey at a path far longer than the engine takes", [&] { surveyAt(900); }, 0,
         QStringLiteral("cannot be opened: its path is 900 bytes long")},
        {"a new survey at a path one byte longer than the engine makes one at",
         [&] { programFolderFor(longestNew + 1); }, 0,
         QStringLiteral("cannot be made: its path is %1 bytes long, and the database engine makes a file "
                        "only at a path of up to %2 bytes (the path made whole, every link followed). Move "
                        "Kestrova's folder to a folder with a shorter path, then start Kestrova again.")
             .arg(longestNew + 1)
             .arg(longestNew)},
        {"a survey at the longest path the engine takes", [&] { surveyAt(longest); }, 0, QString()},
        {"a new survey at the longest path the engine makes one at", [&] { programFolderFor(longestNew); }, 0,
         QString()},
        {"an open refused for want of permission", [&] { MakeStore(SurveyDatabasePath(), 3); }, EACCES,
         QStringLiteral("no permission to write")},
        {"an open refused for too many open files", [&] { MakeStore(SurveyDatabasePath(), 3); }, EMFILE,
         QStringLiteral("Kestrova could not use %1.\n%2")
             .arg(QDir::toNativeSeparators(top + "/PostCodes.mdb"), std::strerror(EMFILE))},
        {"an open the disk failed", [&] { MakeStore(SurveyDatabasePath(), 3); }, EIO,
         QStringLiteral(
             "The disk that holds %1 failed as Kestrova used it. Kestrova has left the file as it is.")
             .arg(QDir::toNativeSeparators(top + "/PostCodes.mdb"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CloseSurveyStore();
        messages.clear();
        platform::SetAppPath(top);
        QFile::remove(SurveyDatabasePath());
        ASSERT_NO_FATAL_FAILURE(c.make());
        const QString path = SurveyDatabasePath();
        const QString folderOfIt = QFileInfo(path).absolutePath();
        const QStringList listing = Listing(folderOfIt);
        const QByteArray before = BytesOrMarker(path);
        QString said;
        {
            std::optional<OpenRefused> refused;
            if (c.refusal != 0)
                refused.emplace(QFileInfo(path).canonicalFilePath(), c.refusal);
            said = StartAndStore();
        }
        if (c.says.isEmpty()) {
            EXPECT_EQ(said, QString());
            EXPECT_EQ(Codes(path).back(), 800);
            continue;
        }
        EXPECT_TRUE(said.contains(c.says)) << said.toStdString();
        if (c.refusal != EACCES) {
            EXPECT_FALSE(said.contains("permission")) << said.toStdString();
        }
        EXPECT_EQ(BytesOrMarker(path), before);
        EXPECT_EQ(Listing(folderOfIt), listing);
    }
}

// The survey's folder on a disk that takes no writes (a memory card with its lock switch on, a
// disk that the system made read-only after errors): a file system of its own remounted read-only,
// where the test may mount one; elsewhere, every open to write a file there failing as the system
// fails it on such a disk. For a survey there, and for a new one to be made in the empty folder,
// the clerk is told that the disk is read-only, with what to do, and never to ask for a permission;
// every file is left as it was. The advice works when followed: in a copy of the program's folder
// on a disk that takes writes, and on the disk itself once it takes writes again, the start opens
// the survey (or makes it) and stores the entry.
TEST_F(SurveyFile, AReadOnlyDiskIsToldAsSuchWithAdviceThatWorks)
{
    const QString top = QFileInfo(folder.path()).canonicalFilePath();
    const MountedFolder disk(top + "/card", {"-t", "tmpfs", "-o", "size=4m", "tmpfs"});
    const QString card = top + "/card";
    ASSERT_TRUE(QDir().mkpath(card));
    std::optional<FailingOpens> refusing;
    const auto readOnly = [&](bool on) {
        if (disk.Mounted())
            Shell("mount", {"-o", on ? "remount,ro" : "remount,rw", card});
        else if (on)
            refusing.emplace(QFile::encodeName(card), EROFS, FailingOpens::Times::Every);
        else
            refusing.reset();
    };
    const QString path = card + "/PostCodes.mdb";
    const struct
    {
        const char *name;
        int rows; // of the survey on the disk, or none
        QString says;
    } cases[] = {
        {"a survey on the disk", 3,
         QStringLiteral("The disk that holds %1 is read-only, so Kestrova cannot write to it, and has left "
                        "the file as it is. ")
             .arg(QDir::toNativeSeparators(path))},
        {"a new survey in the disk's empty folder", 0,
         QStringLiteral("%1 cannot be made: the disk that holds its folder is read-only. ")
             .arg(QDir::toNativeSeparators(path))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CloseSurveyStore();
        messages.clear();
        for (const QString &name : Listing(card))
            ASSERT_TRUE(QFile::remove(card + "/" + name));
        ASSERT_TRUE(QDir(top + "/copy").removeRecursively());
        if (c.rows > 0)
            MakeStore(path, c.rows);
        platform::SetAppPath(card);
        const QStringList listing = Listing(card);
        const QByteArray before = BytesOrMarker(path);
        ASSERT_NO_FATAL_FAILURE(readOnly(true));
        const QString said = StartAndStore();
        EXPECT_TRUE(said.contains(c.says)) << said.toStdString();
        EXPECT_TRUE(said.contains("Unlock the card, or have the disk checked and made writable again, then "
                                  "start Kestrova again; or copy Kestrova's folder"))
            << said.toStdString();
        EXPECT_FALSE(said.contains("permission")) << said.toStdString();
        EXPECT_EQ(BytesOrMarker(path), before);
        EXPECT_EQ(Listing(card), listing);
        // A copy of the program's folder on a disk that takes writes.
        Shell("cp", {"-a", card, top + "/copy"});
        platform::SetAppPath(top + "/copy");
        EXPECT_EQ(StartAndStore(), QString());
        EXPECT_EQ(Codes(top + "/copy/PostCodes.mdb").size(), static_cast<std::size_t>(c.rows) + 1);
        // The disk itself, taking writes again.
        ASSERT_NO_FATAL_FAILURE(readOnly(false));
        platform::SetAppPath(card);
        EXPECT_EQ(StartAndStore(), QString());
        EXPECT_EQ(Codes(path).size(), static_cast<std::size_t>(c.rows) + 1);
    }
}

// The engine's first open of the survey, to read and write, fails once, for a cause that is no
// permission (the disk failed, no memory, no file handles left for the program or for the whole
// system), and the engine's file layer then opens the file for reading alone. The start is told by
// that failure, in the system's own words, as where every open of the file fails, and never as a
// permission to ask for. The file is left as it was, and the next start opens it and stores the
// entry.
TEST_F(SurveyFile, AnOpenThatFailsOnceIsToldByItsOwnCause)
{
    const QString top = QFileInfo(folder.path()).canonicalFilePath();
    platform::SetAppPath(top);
    const QString path = SurveyDatabasePath();
    const QString file = QDir::toNativeSeparators(path);
    const struct
    {
        const char *name;
        int error;
        QString says;
    } cases[] = {
        {"the disk failed", EIO,
         QStringLiteral(
             "The disk that holds %1 failed as Kestrova used it. Kestrova has left the file as it is.")
             .arg(file)},
        {"no memory", ENOMEM, QStringLiteral("Kestrova could not use %1.").arg(file)},
        {"no file handles left for the program", EMFILE,
         QStringLiteral("Kestrova could not use %1.").arg(file)},
        {"no file handles left for the system", ENFILE,
         QStringLiteral("Kestrova could not use %1.").arg(file)},
    };
    MakeStore(path, 3);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CloseSurveyStore();
        messages.clear();
        const QStringList listing = Listing(top);
        const QByteArray before = BytesOrMarker(path);
        QString said;
        {
            const FailingOpens once(QFile::encodeName(path), c.error, FailingOpens::Times::First);
            said = StartAndStore();
            ASSERT_EQ(FailingOpens::Failed(), 1);
        }
        EXPECT_TRUE(said.contains(c.says)) << said.toStdString();
        EXPECT_TRUE(said.endsWith('\n' + QString::fromLocal8Bit(std::strerror(c.error))))
            << said.toStdString();
        EXPECT_FALSE(said.contains("permission")) << said.toStdString();
        EXPECT_EQ(BytesOrMarker(path), before);
        EXPECT_EQ(Listing(top), listing);
    }
    EXPECT_EQ(StartAndStore(), QString());
    EXPECT_EQ(Codes(path).size(), 4u);
}

namespace {

using Clock = std::chrono::steady_clock;

// When a slowed file layer stood still (SlowAfterAWholeWait), from when to when.
std::vector<std::pair<Clock::time_point, Clock::time_point>> StoodStill;

// How long the opens that failed were tried, from the one counted first on (counted from 0), in
// milliseconds: from the first of them to the last, less the time that a slowed layer stood still
// between them, by the clock of the wait for a held file (HeldWaitClock.h). One wait tries the file
// for the wait; two waits, for twice the wait at the least, as each tries until the whole wait has
// passed.
qint64 TriedFor(std::size_t from)
{
    const std::vector<Clock::time_point> failed = FailingOpens::FailedAt();
    if (failed.size() <= from)
        return 0;
    Clock::duration tried = failed.back() - failed[from];
    for (const auto &[began, ended] : StoodStill)
        if (began >= failed[from] && ended <= failed.back())
            tried -= ended - began;
    return std::chrono::duration_cast<std::chrono::milliseconds>(tried).count();
}

} // namespace

// Every open of the survey, or of its journal (also one made again after it was removed while the
// program ran), answers that it would wait for another program to let the file go ("would block"),
// as a file server's lease, or a file system whose own server is busy, may answer for as long as it
// likes; or only the first open answers so. The open is tried again for the wait (the system's
// lease break time, shortened here), once, and no longer: the start, or the entry, is answered
// then, the file named as held by another program, with the system's words and what to do, never
// as a failing disk; nothing is written, an entry refused is stored by Enter once the file is let
// go, and the next start stores. An open that answers so once is waited out, and the entry stored.
TEST_F(SurveyFile, AnOpenThatKeepsAnsweringWouldBlockIsToldOnceTheWaitIsOver)
{
    constexpr int Wait = 300;
    const ScopedHeldOpenWait wait(Wait);
    // The wait's clock moves on only as it waits: its length is told in tries, whatever the machine.
    const HeldWaitClock heldClock;
    const QString top = QFileInfo(folder.path()).canonicalFilePath();
    platform::SetAppPath(top);
    const QString path = SurveyDatabasePath();
    const QString file = QDir::toNativeSeparators(path);
    const QString heldJournal =
        QStringLiteral(
            "The postcode 0800 was not saved.\n\n%1, the journal of every change to %2, is held by another "
            "program")
            .arg(QDir::toNativeSeparators(path + "-journal"), file);
    const struct
    {
        const char *name;
        QString held;
        FailingOpens::Times times;
        QString says;   // nothing where the entry is stored
        bool madeAgain; // held from the moment the journal, removed after an entry, is made again
    } cases[] = {
        {"every open of the survey", path, FailingOpens::Times::Every,
         QStringLiteral("%1 is held by another program").arg(file), false},
        {"every open of its journal", path + "-journal", FailingOpens::Times::Every, heldJournal, false},
        {"every open of its journal made again", path + "-journal", FailingOpens::Times::Every, heldJournal,
         true},
        {"the survey's first open", path, FailingOpens::Times::First, QString(), false},
        {"its journal's first open", path + "-journal", FailingOpens::Times::First, QString(), false},
    };
    std::vector<int> stored;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Afresh();
        MakeStore(path, 3);
        stored = Codes(path);
        if (c.madeAgain)
            stored.push_back(800);
        const QStringList listing = Listing(top);
        const QByteArray before = BytesOrMarker(path);
        // How many opens answered "would block" as the start or the entry was refused, for how long
        // they were tried, how long the refused step took, and what they told; an entry refused is
        // tried again in the same run once the file is let go, and what that told follows.
        const QString result = InChild(
            [&] {
                std::optional<FailingOpens> held;
                const auto hold = [&] {
                    held.emplace(QFile::encodeName(c.held), EWOULDBLOCK, c.times, FailingOpens::Opens::All);
                };
                if (!c.madeAgain)
                    hold();
                Clock::time_point began = platform::dao::HeldWaitNow();
                try {
                    OpenSurveyDatabase();
                } catch (const StoreError &error) {
                    return QStringLiteral("%1|%2|%3|%4")
                        .arg(FailingOpens::Failed())
                        .arg(TriedFor(0))
                        .arg(HeldWaitSince(began))
                        .arg(error.text());
                }
                postcodeBox = "0800";
                if (c.madeAgain) {
                    AddSurveyEntry();
                    QFile::remove(c.held);
                    hold();
                }
                began = platform::dao::HeldWaitNow();
                AddSurveyEntry();
                const long long took = HeldWaitSince(began);
                const int answered = FailingOpens::Failed();
                const qint64 tried = TriedFor(0);
                held.reset();
                if (!messages.empty())
                    AddSurveyEntry();
                CloseSurveyStore();
                QStringList told;
                for (const Message &message : messages)
                    told.append(message.text);
                return QStringLiteral("%1|%2|%3|%4")
                    .arg(answered)
                    .arg(tried)
                    .arg(took)
                    .arg(told.join("\n(then) "));
            },
            false, 10);
        // A wait that never ends fails the case by its name, well within the test's time limit.
        ASSERT_FALSE(result.contains("(the child ")) << result.toStdString();
        const int answered = result.section('|', 0, 0).toInt();
        const qint64 tried = result.section('|', 1, 1).toLongLong();
        const qint64 waited = result.section('|', 2, 2).toLongLong();
        const QString said = result.section('|', 3);
        if (c.says.isEmpty() || said.startsWith("The postcode"))
            stored.push_back(800);
        if (c.says.isEmpty()) {
            EXPECT_EQ(answered, 1);
            EXPECT_EQ(said, QString());
            EXPECT_EQ(Codes(path), stored);
            continue;
        }
        EXPECT_TRUE(said.startsWith(c.says)) << said.toStdString();
        EXPECT_TRUE(
            said.contains("Close it in the program, or on the computer, that has it open, or have the "
                          "file server let it go, then try again."))
            << said.toStdString();
        EXPECT_TRUE(said.endsWith('\n' + QString::fromLocal8Bit(std::strerror(EWOULDBLOCK))))
            << said.toStdString();
        EXPECT_FALSE(said.contains("failed")) << said.toStdString();
        // One wait, tried again every hundredth of a second, and no more: the layer's open to read
        // after its open to write was refused, and the look at what stands there, do not wait anew.
        EXPECT_GE(waited, Wait);
        EXPECT_LE(answered, Wait / 10 + 10);
        EXPECT_LT(tried, 2 * Wait) << "waited more than once";
        EXPECT_EQ(Codes(path), stored);
        EXPECT_EQ(Listing(top), listing);
        if (!said.startsWith("The postcode")) {
            EXPECT_EQ(BytesOrMarker(path), before);
        }
        // Let go.
        EXPECT_EQ(StartAndStore(), QString());
        stored.push_back(800);
        EXPECT_EQ(Codes(path), stored);
    }
}

namespace {

// The engine's file layer slowed, as on a machine busy with other work: after every open of its
// that the system kept answering "would block" through the whole wait given, a second and a tenth
// go by before the layer goes on (to open the file to read, say), for as long as this lives.
class SlowAfterAWholeWait
{
public:
    using Open = int (*)(const char *, int, int);
    explicit SlowAfterAWholeWait(int wait) : standIn_("open", &Opening) { wait_ = wait; }

private:
    static int Opening(const char *name, int flags, int mode)
    {
        const Clock::time_point began = platform::dao::HeldWaitNow();
        const int fd = SystemCallStandIn<Open>::Original()(name, flags, mode);
        if (fd < 0 && errno == EWOULDBLOCK &&
            platform::dao::HeldWaitNow() - began >= std::chrono::milliseconds(wait_)) {
            const Clock::time_point still = platform::dao::HeldWaitNow();
            HeldWaitClock::Pass(std::chrono::milliseconds(1100));
            StoodStill.emplace_back(still, platform::dao::HeldWaitNow());
            errno = EWOULDBLOCK;
        }
        return fd;
    }

    // The program's own file system is set up first: its watch over the layer's opens comes
    // beneath this.
    const char *const watching_ = platform::dao::WatchingFileSystem();
    SystemCallStandIn<Open> standIn_;
    static inline int wait_ = 0;
};

} // namespace

// Every open of the survey, or of the journal that stands beside it, answers "would block", and the
// clerk tries twice in a row: two starts, or two entries. Each try is a step of its own, which waits the
// whole wait (the system's lease break time, shortened here) once, however soon it follows the last: the file
// may have been let go meanwhile. Within a step, the file is not waited for again (the engine's file layer,
// refused the file to read and write, opens it to read; a refused start looks at what stands beside the
// survey to tell it), also on a machine so slow that more than a second goes by between those opens.
TEST_F(SurveyFile, AFileThatKeepsAnsweringWouldBlockIsWaitedForOnceInEachStep)
{
    constexpr int Wait = 300;
    const ScopedHeldOpenWait wait(Wait);
    // The wait's clock moves on only as it waits (and as the slow machine stands still): its length
    // is told in tries, whatever the machine.
    const HeldWaitClock heldClock;
    const QString top = QFileInfo(folder.path()).canonicalFilePath();
    platform::SetAppPath(top);
    const QString path = SurveyDatabasePath();
    const struct
    {
        const char *name;
        QString held;
        bool start; // held at the start; at the entry otherwise
        bool slow;
    } cases[] = {
        {"the survey, at two starts", path, true, false},
        {"the survey, at two starts, on a slow machine", path, true, true},
        {"the journal, at two entries", path + "-journal", false, false},
        {"the journal, at two entries, on a slow machine", path + "-journal", false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Afresh();
        MakeStore(path, 3);
        // For each try: how many opens answered "would block", how long it took, for how long the
        // opens were tried, and whether it was told as held.
        const QString result = InChild(
            [&] {
                std::optional<SlowAfterAWholeWait> slow;
                if (c.slow)
                    slow.emplace(Wait);
                // An empty journal stands beside the survey, which the engine opens for the entry.
                if (!c.start) {
                    QFile journal(c.held);
                    if (!journal.open(QIODevice::WriteOnly))
                        return QStringLiteral("(no journal)");
                    journal.close();
                    OpenSurveyDatabase();
                }
                const FailingOpens held(QFile::encodeName(c.held), EWOULDBLOCK, FailingOpens::Times::Every,
                                        FailingOpens::Opens::All);
                QStringList tries;
                for (int step = 0; step < 2; ++step) {
                    const int before = FailingOpens::Failed();
                    const Clock::time_point began = platform::dao::HeldWaitNow();
                    QString said;
                    if (c.start) {
                        try {
                            OpenSurveyDatabase();
                        } catch (const StoreError &error) {
                            said = error.text();
                        }
                    } else {
                        messages.clear();
                        StoreEntries({"0800"});
                        said = messages.empty() ? QString() : messages[0].text;
                    }
                    const long long took = HeldWaitSince(began);
                    tries.append(QStringLiteral("%1 %2 %3 %4")
                                     .arg(FailingOpens::Failed() - before)
                                     .arg(took)
                                     .arg(TriedFor(static_cast<std::size_t>(before)))
                                     .arg(said.contains("is held by another program") ? "held" : said));
                }
                return tries.join('\n');
            },
            false, 15);
        // A wait that never ends fails the case by its name, well within the test's time limit.
        ASSERT_FALSE(result.contains("(the child ")) << result.toStdString();
        const QStringList tries = result.split('\n');
        ASSERT_EQ(tries.size(), 2) << result.toStdString();
        for (int step = 0; step < 2; ++step) {
            SCOPED_TRACE(step == 0 ? "the first try" : "the second try");
            const QStringList seen = tries[step].split(' ');
            ASSERT_EQ(seen.size(), 4) << tries[step].toStdString();
            EXPECT_EQ(seen[3], "held");
            // Waited: no try comes back sooner.
            EXPECT_GE(seen[1].toInt(), Wait);
            // Once, tried again every hundredth of a second and no more often, for the wait and
            // no longer.
            EXPECT_LE(seen[0].toInt(), Wait / 10 + 10);
            EXPECT_LT(seen[2].toInt(), 2 * Wait) << "waited more than once";
        }
    }
}

namespace {

using Fcntl = int (*)(int, int, ...);

// The engine's calls to lock a file, watched: the first lock another process refuses asks it, by
// the pipe given, to let the file go.
class LockMet
{
public:
    explicit LockMet(int letGo)
    {
        letGo_ = letGo;
        refused_ = 0;
    }
    LockMet(const LockMet &) = delete;
    LockMet &operator=(const LockMet &) = delete;

    // How many of the engine's locks were refused while this lived.
    static int Refused() { return refused_; }

private:
    static int Locking(int fd, int command, ...)
    {
        va_list arguments;
        va_start(arguments, command);
        if (command != F_SETLK && command != F_SETLKW && command != F_GETLK) {
            const int value = va_arg(arguments, int);
            va_end(arguments);
            return SystemCallStandIn<Fcntl>::Original()(fd, command, value);
        }
        auto *lock = va_arg(arguments, struct flock *);
        va_end(arguments);
        const int result = SystemCallStandIn<Fcntl>::Original()(fd, command, lock);
        const int error = errno;
        if (result < 0 && command == F_SETLK && lock->l_type != F_UNLCK &&
            (error == EAGAIN || error == EACCES) && refused_++ == 0) {
            const char byte = 1;
            [[maybe_unused]] const auto written = ::write(letGo_, &byte, 1);
        }
        errno = error;
        return result;
    }

    static inline std::atomic<int> refused_{0};
    static inline int letGo_ = -1;
    const SystemCallStandIn<Fcntl> standIn_{"fcntl", &Locking};
};

} // namespace

// A file locked for a moment by another program is waited for, not reported at once: the other
// program, in a process of its own, holds the file locked for a change of its own until the
// program's start has met its lock and been refused; only then does it finish its change and let
// the file go, and the start goes on and opens the file.
TEST_F(SurveyFile, AFileLockedForAMomentIsWaitedFor)
{
    // Far longer than the other program takes to let go once asked: the case fails by its wait
    // rather than by the test's time limit where it never does.
    const ScopedBusyTimeout longWait(20000);
    MakeStore(SurveyDatabasePath(), 3);
    const QByteArray path = QFile::encodeName(SurveyDatabasePath());
    int locked[2], letGo[2];
    ASSERT_EQ(::pipe(locked), 0);
    ASSERT_EQ(::pipe(letGo), 0);
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        ::close(locked[0]);
        ::close(letGo[1]);
        sqlite3 *file = nullptr;
        const char held =
            sqlite3_open(path.constData(), &file) == SQLITE_OK &&
                    sqlite3_exec(file, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK
                ? '1'
                : '0';
        if (::write(locked[1], &held, 1) != 1 || held != '1')
            _exit(1);
        char byte = 0;
        while (::read(letGo[0], &byte, 1) < 0 && errno == EINTR) {
        }
        const bool committed = sqlite3_exec(file, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(file);
        _exit(committed ? 0 : 1);
    }
    ::close(locked[1]);
    ::close(letGo[0]);
    char held = '0';
    while (::read(locked[0], &held, 1) < 0 && errno == EINTR) {
    }
    ::close(locked[0]);
    int refused = 0;
    if (held == '1') {
        const LockMet met(letGo[1]);
        EXPECT_NO_THROW(OpenSurveyDatabase());
        refused = LockMet::Refused();
    }
    // The other program lets go, if it has not yet, and ends.
    ::close(letGo[1]);
    int status = -1;
    ::waitpid(other, &status, 0);
    ASSERT_EQ(held, '1') << "the other program could not lock the file";
    EXPECT_GE(refused, 1) << "the start never met the other program's lock";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the other program's change was not finished";
    EXPECT_TRUE(HasSurveyEntries());
}

TEST_F(SurveyFile, AFullDiskIsToldAsSuchAndKeepsEveryEntryBefore)
{
    OpenSurveyDatabase();
    // The file may not grow beyond the pages it has: as on a full disk, the entry that needs
    // one more page cannot be stored.
    sqlite3_stmt *pages = nullptr;
    sqlite3_prepare_v2(SurveyDatabase->Handle(), "PRAGMA page_count", -1, &pages, nullptr);
    ASSERT_EQ(sqlite3_step(pages), SQLITE_ROW);
    const QByteArray limit = "PRAGMA max_page_count=" + QByteArray::number(sqlite3_column_int(pages, 0));
    sqlite3_finalize(pages);
    ASSERT_EQ(sqlite3_exec(SurveyDatabase->Handle(), limit.constData(), nullptr, nullptr, nullptr),
              SQLITE_OK);
    postcodeBox = "2000";
    int stored = 0;
    QByteArray before;
    while (messages.empty() && stored < 2000) {
        before = BytesOrMarker(SurveyDatabasePath());
        AddSurveyEntry();
        stored += messages.empty();
    }
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_GT(stored, 0);
    EXPECT_TRUE(messages[0].text.contains("The disk that holds " +
                                          QDir::toNativeSeparators(SurveyDatabasePath()) + " is full"))
        << messages[0].text.toStdString();
    EXPECT_EQ(BytesOrMarker(SurveyDatabasePath()), before);
    EXPECT_EQ(resets, stored);
    EXPECT_EQ(SurveyRows().size(), static_cast<std::size_t>(stored));
}

// The rounds of two copies starting together run in cases of ten, each case with a survey
// folder of its own; its parameter is the number of its first round.
constexpr int RoundsPerCase = 10;

class TwoCopiesStartingTogether : public SurveyFile, public ::testing::WithParamInterface<int>
{};

// Two copies of the program started at the same moment in a new folder: one gets the file and
// keeps everything it stores; the other is told that the file is in use. Neither removes a
// file the other made. Forty rounds, each in a folder named by its number, in four cases of ten.
TEST_P(TwoCopiesStartingTogether, NeverShareOrLoseTheFile)
{
    const ScopedBusyTimeout shortWait(100);
    const QString root = folder.path();
    const int first = GetParam();
    for (int round = first; round < first + RoundsPerCase; ++round) {
        SCOPED_TRACE(round);
        const QString here = QDir(root).filePath(QString::number(round));
        ASSERT_TRUE(QDir().mkdir(here));
        platform::SetAppPath(here);
        int start[2], release[2];
        ASSERT_EQ(pipe(start), 0);
        ASSERT_EQ(pipe(release), 0);
        int results[2][2];
        pid_t children[2];
        for (int copy = 0; copy < 2; ++copy) {
            ASSERT_EQ(pipe(results[copy]), 0);
            children[copy] = fork();
            if (children[copy] == 0) {
                close(start[1]);
                close(release[1]);
                char go;
                if (read(start[0], &go, 1) != 0)
                    _exit(4);
                QString said;
                try {
                    OpenSurveyDatabase();
                    postcodeBox = copy == 0 ? "2000" : "3000";
                    for (int i = 0; i < 3; ++i)
                        AddSurveyEntry();
                    said = messages.empty() ? QStringLiteral("won") : messages.back().text;
                } catch (const StoreError &error) {
                    said = error.text();
                }
                const QByteArray text = said.toUtf8();
                if (write(results[copy][1], text.constData(), static_cast<size_t>(text.size())) !=
                    text.size())
                    _exit(5);
                close(results[copy][1]);
                // The winner holds the file until the other copy has tried.
                while (read(release[0], &go, 1) > 0) {
                }
                CloseSurveyStore();
                _exit(0);
            }
            close(results[copy][1]);
        }
        close(start[0]);
        close(release[0]);
        close(start[1]); // both copies go
        QString said[2];
        for (int copy = 0; copy < 2; ++copy) {
            char buffer[4096];
            for (ssize_t got; (got = read(results[copy][0], buffer, sizeof buffer)) > 0;)
                said[copy] += QString::fromUtf8(buffer, static_cast<int>(got));
            close(results[copy][0]);
        }
        close(release[1]);
        for (pid_t child : children) {
            int status = 0;
            waitpid(child, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        const int winners = (said[0] == "won") + (said[1] == "won");
        ASSERT_EQ(winners, 1) << said[0].toStdString() << " / " << said[1].toStdString();
        const int winner = said[0] == "won" ? 0 : 1;
        EXPECT_TRUE(said[1 - winner].contains("in use by another program or another copy of Kestrova"))
            << said[1 - winner].toStdString();
        const auto rows = SurveyRows();
        ASSERT_EQ(rows.size(), 3u);
        for (const auto &row : rows)
            EXPECT_EQ(row.second, QVariant(winner == 0 ? 2000 : 3000));
        EXPECT_EQ(Listing(here), QStringList{"PostCodes.mdb"});
    }
}

INSTANTIATE_TEST_SUITE_P(SurveyFile, TwoCopiesStartingTogether,
                         ::testing::Values(0, RoundsPerCase, 2 * RoundsPerCase, 3 * RoundsPerCase),
                         [](const ::testing::TestParamInfo<int> &instance) {
                             return "Rounds" + std::to_string(instance.param) + "To" +
                                    std::to_string(instance.param + RoundsPerCase - 1);
                         });

// Starting, asking whether there are entries and closing again, as a day without customers
// does, leaves the file byte for byte as it was: also a file that holds another program's
// tables and trigger beside Survey.
TEST_F(SurveyFile, AStartThatStoresNothingLeavesTheFileUnchanged)
{
    const struct
    {
        const char *name;
        std::function<void(SurveyFile &)> prepare;
    } cases[] = {
        {"the program's own file",
         [](SurveyFile &f) {
             OpenSurveyDatabase();
             f.StoreEntries({"0800", "2000"});
             CloseSurveyStore();
         }},
        {"a file with another program's tables and trigger",
         [](SurveyFile &f) {
             MakeStore(SurveyDatabasePath(), 5);
             f.PrepareFile("CREATE TABLE DatabaseProperties (Name TEXT PRIMARY KEY, Value TEXT);"
                           "CREATE TABLE TableRowCounts (Name TEXT PRIMARY KEY, Rows INTEGER NOT NULL);"
                           "INSERT INTO TableRowCounts VALUES ('Survey', 5);"
                           "CREATE TRIGGER \"TableRowCounts insert Survey\" AFTER INSERT ON Survey BEGIN "
                           "UPDATE TableRowCounts SET Rows = Rows + 1 WHERE Name = 'Survey'; END;");
         }},
        {"an empty survey", [](SurveyFile &) { MakeStore(SurveyDatabasePath(), 0); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(SurveyDatabasePath());
        c.prepare(*this);
        const QByteArray before = BytesOrMarker(SurveyDatabasePath());
        for (int start = 0; start < 2; ++start) {
            OpenSurveyDatabase();
            HasSurveyEntries();
            HasSurveyEntries();
            CloseSurveyStore();
        }
        EXPECT_EQ(BytesOrMarker(SurveyDatabasePath()), before);
        EXPECT_EQ(Listing(folder.path()), QStringList{"PostCodes.mdb"});
        EXPECT_TRUE(messages.empty());
    }
}

// Tables made by other tools: names in any case, dates and postcodes declared as text. An
// entry is stored in the file's own table with its date as "YYYY-MM-DD HH:MM:SS", and the
// entries there before and after are counted alike.
TEST_F(SurveyFileAnalysis, TablesMadeByOtherToolsAreStoredIntoAndCounted)
{
    const struct
    {
        const char *name;
        const char *sql;
    } cases[] = {
        {"survey, date, code",
         "CREATE TABLE survey (date, code); INSERT INTO survey VALUES ('2026-12-11 10:00:00', 800);"},
        {"Date TEXT", "CREATE TABLE Survey (Date TEXT, Code SMALLINT); INSERT INTO Survey VALUES "
                      "('2026-12-11 10:00:00', 800);"},
        {"Code TEXT", "CREATE TABLE Survey (Date DATETIME, Code TEXT); INSERT INTO Survey VALUES "
                      "('2026-12-11 10:00:00', '0800');"},
        {"SURVEY, DATE TIMESTAMP, CODE INTEGER", "CREATE TABLE SURVEY (DATE TIMESTAMP, CODE INTEGER); INSERT "
                                                 "INTO SURVEY VALUES ('2026-12-11 10:00:00', 800);"},
        {"Code REAL", "CREATE TABLE Survey (Date TEXT, Code REAL); INSERT INTO Survey VALUES "
                      "('2026-12-11 10:00:00', 800.0);"},
        {"a key of its own and a field with a default",
         "CREATE TABLE Survey (Id INTEGER PRIMARY KEY NOT NULL, Date TEXT NOT NULL, Code INTEGER NOT NULL, "
         "Till TEXT NOT NULL DEFAULT 'front'); INSERT INTO Survey (Date, Code) VALUES ('2026-12-11 "
         "10:00:00', "
         "800);"},
        // Made by a tool with an order of texts of its own, which Kestrova lacks.
        {"fields declared with a collation Kestrova lacks",
         "CREATE TABLE Survey (Date TEXT COLLATE SHOPORDER, Code TEXT COLLATE SHOPORDER); INSERT INTO Survey "
         "VALUES ('2026-12-11 10:00:00', '0800');"},
        // The check of the whole file opens that index, and the store never writes to it.
        {"an index on another table in a collation Kestrova lacks",
         "CREATE TABLE Survey (Date DATETIME, Code SMALLINT); INSERT INTO Survey VALUES ('2026-12-11 "
         "10:00:00', "
         "800); CREATE TABLE Tills (Name TEXT); CREATE INDEX TillNames ON Tills (Name COLLATE SHOPORDER); "
         "INSERT INTO Tills VALUES ('front'), ('back'), ('side');"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        shown.clear();
        messages.clear();
        int schema = 0;
        Reopen([&] {
            ExecAsToolWithItsOwnOrder(SurveyDatabasePath(), c.sql);
            schema =
                QueryFile(SurveyDatabasePath(), "SELECT COUNT(*) FROM sqlite_master").at(0).at(0).toInt();
        });
        entry->Code_Text->setText("2000");
        AddSurveyEntry();
        ASSERT_TRUE(messages.empty()) << messages[0].text.toStdString();
        // The file keeps its tables and no more, the entry in its Survey, the date as text of the
        // fixed form (read through the program's own connection, which holds the file).
        sqlite3 *db = SurveyDatabase->Handle();
        sqlite3_stmt *query = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT (SELECT COUNT(*) FROM sqlite_master), typeof(date), date FROM survey "
                           "ORDER BY rowid DESC LIMIT 1",
                           -1, &query, nullptr);
        if (sqlite3_step(query) == SQLITE_ROW) {
            EXPECT_EQ(sqlite3_column_int(query, 0), schema);
            EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(query, 1)), "text");
            EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(query, 2)),
                         "2026-12-12 09:30:15");
        } else {
            ADD_FAILURE() << sqlite3_errmsg(db);
        }
        sqlite3_finalize(query);
        AnalyseDecember();
        ASSERT_EQ(shown.size(), 1u) << (messages.empty() ? "" : messages.back().text.toStdString());
        EXPECT_EQ(Counts(shown[0].postcodes), (std::vector<QStringList>{{"800", "1"}, {"2000", "1"}}));
    }
}

} // namespace
