#include "StoreFixture.h"

#include "QtPrinters.h"

#include "ScopedSetting.h"
#include "Waiting.h"
#include "analysis/AnalysisFixture.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using platform::dao::Database;

// The bytes of a file, or a marker where it cannot be read (a folder in its place, a file the
// test's user may not read), so that "unchanged" can be checked for every bad input alike. A
// pipe or other special file is never opened (opening a pipe waits for a writer): its kind and
// identity stand for it.
QByteArray BytesOrMarker(const QString &path)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) == 0 && !S_ISREG(info.st_mode) &&
        !S_ISDIR(info.st_mode))
        return QByteArray("(special file ") + QByteArray::number(info.st_mode, 8) + ' ' +
               QByteArray::number(static_cast<qulonglong>(info.st_ino)) + ')';
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "(unreadable)";
    return file.readAll();
}

QStringList Listing(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Makes a survey file as the program would, then writes bytes into its header as a newer
// version of the database engine would.
void MakeNewerStore(std::initializer_list<std::pair<qint64, char>> bytes)
{
    MakeStore(SurveyDatabasePath(), 3);
    QFile file(SurveyDatabasePath());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    for (const auto &[offset, byte] : bytes) {
        ASSERT_TRUE(file.seek(offset));
        ASSERT_EQ(file.write(&byte, 1), 1);
    }
}

// The bytes this process has read from files so far, as the system counts them: a check of
// the whole file reads the whole file, one cut short much less.
qint64 BytesRead()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read /proc/self/io";
        return 0;
    }
    for (const QByteArray &line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    ADD_FAILURE() << "no rchar in /proc/self/io";
    return 0;
}

// Runs a command of the system on the test's files (cp -a, as a restore or sync tool copies a
// folder); the test fails when it does.
void Shell(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    ASSERT_TRUE(process.waitForFinished(60000)) << program.toStdString();
    ASSERT_EQ(process.exitCode(), 0) << program.toStdString() << ": "
                                     << process.readAllStandardError().toStdString();
}

class SurveyFile : public StoreFixture
{
protected:
    void TearDown() override
    {
        EndHolder();
        chmod(QFile::encodeName(folder.path()).constData(), 0700);
        StoreFixture::TearDown();
    }

    // What the clerk sees from a start and one entry: the message of the first step that
    // fails, or nothing when the entry was stored.
    QString StartAndStore()
    {
        try {
            OpenSurveyDatabase();
        } catch (const StoreError &error) {
            return error.text();
        }
        postcodeBox = "0800";
        AddSurveyEntry();
        CloseSurveyStore();
        return messages.empty() ? QString() : messages.back().text;
    }

public:
    // Hands the folder (and the file, when there is one) to the child's user, with the given
    // permissions.
    void Permit(mode_t folderMode, std::optional<mode_t> fileMode, bool fileToChild)
    {
        const QByteArray file = QFile::encodeName(SurveyDatabasePath());
        if (geteuid() == 0 && fileToChild) {
            ASSERT_EQ(chown(file.constData(), Nobody, Nobody), 0);
        }
        if (fileMode) {
            ASSERT_EQ(chmod(file.constData(), *fileMode), 0);
        }
        ASSERT_EQ(chmod(QFile::encodeName(folder.path()).constData(), folderMode), 0);
    }

    // Another program opens the file and runs the SQL, and holds the file so until the case
    // ends.
    void HoldInAnotherProcess(const char *sql)
    {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        holderProcess = fork();
        if (holderProcess == 0) {
            close(ready[0]);
            sqlite3 *db = nullptr;
            const bool held = sqlite3_open(SurveyDatabasePath().toUtf8().constData(), &db) == SQLITE_OK &&
                              sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
            if (!held || write(ready[1], "1", 1) != 1)
                _exit(2);
            for (;;)
                pause();
        }
        close(ready[1]);
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the other program could not hold the file";
        close(ready[0]);
    }

    void EndHolder()
    {
        if (holder)
            sqlite3_close(holder);
        holder = nullptr;
        if (holderProcess > 0) {
            kill(holderProcess, SIGKILL);
            waitpid(holderProcess, nullptr, 0);
        }
        holderProcess = 0;
    }

    void StoreEntries(std::initializer_list<const char *> codes)
    {
        for (const char *code : codes) {
            postcodeBox = code;
            AddSurveyEntry();
        }
    }

    sqlite3 *holder = nullptr;
    pid_t holderProcess = 0;
};

// Every file or folder that cannot be used is told by its cause, with the file's path and what
// the clerk can do, and is left exactly as it was; nothing else appears in the folder.
TEST_F(SurveyFile, BadInputsAreToldByTheirCauseAndLeftAsTheyWere)
{
    const struct
    {
        const char *name;
        std::function<void(SurveyFile &)> prepare;
        bool unprivileged;
        const char *says;
        const char *then; // what the clerk can do
    } cases[] = {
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
        {"Date worked out by the file",
         [](SurveyFile &f) {
             f.PrepareFile("CREATE TABLE Survey (Stamp TEXT, Code INTEGER, Date TEXT AS (Stamp));");
         },
         false, "The field Date of Survey is worked out by the file", "move it away to begin a new survey."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        c.prepare(*this);
        if (HasFatalFailure())
            return;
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
        // Clean up for the next case.
        EndHolder();
        chmod(QFile::encodeName(folder.path()).constData(), 0700);
        QDir(SurveyDatabasePath()).removeRecursively();
        for (const QString &name : Listing(folder.path()))
            QFile::remove(folder.filePath(name));
    }
}

// A file locked for a moment by another program is waited for, not reported at once: the
// open returns only once the lock has been let go, as long after it was taken as it was held.
TEST_F(SurveyFile, AFileLockedForAMomentIsWaitedFor)
{
    using Clock = std::chrono::steady_clock;
    constexpr auto held = std::chrono::milliseconds(300);
    MakeStore(SurveyDatabasePath(), 3);
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(SurveyDatabasePath().toUtf8().constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    const Clock::time_point locked = Clock::now();
    std::atomic<Clock::time_point> unlocked{Clock::time_point::max()};
    std::thread release([other, held, &unlocked] {
        std::this_thread::sleep_for(held);
        unlocked = Clock::now();
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    });
    EXPECT_NO_THROW(OpenSurveyDatabase());
    const Clock::time_point opened = Clock::now();
    release.join();
    sqlite3_close(other);
    // Milliseconds since the lock was taken.
    const auto since = [locked](Clock::time_point moment) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(moment - locked).count();
    };
    EXPECT_GE(since(opened), since(unlocked.load())) << "opened before the other program let the file go";
    EXPECT_GE(since(opened), held.count());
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

// An entry stored while the check of the whole file runs on its own thread waits for the
// check: it goes into a sound file, and a damaged file is left as it was.
TEST_F(SurveyFile, AnEntryStoredWhileTheCheckRunsWaitsForItsVerdict)
{
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "damaged" : "sound");
        QFile::remove(SurveyDatabasePath());
        messages.clear();
        if (damaged)
            MakeDamagedStore(SurveyDatabasePath(), 30000, 600);
        else
            MakeStore(SurveyDatabasePath(), 30000);
        const QByteArray before = BytesOrMarker(SurveyDatabasePath());
        OpenSurveyDatabase();
        StartSurveyCheck();
        StoreEntries({"3000"});
        EXPECT_TRUE(SurveyCheckEnded());
        if (damaged) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_TRUE(
                messages[0].text.contains(QDir::toNativeSeparators(SurveyDatabasePath()) + " is damaged"))
                << messages[0].text.toStdString();
            EXPECT_THROW(RequireIntactSurvey(), StoreError);
            CloseSurveyStore();
            EXPECT_EQ(BytesOrMarker(SurveyDatabasePath()), before);
        } else {
            EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
            EXPECT_NO_THROW(RequireIntactSurvey());
            EXPECT_EQ(SurveyRows().size(), 30001u);
        }
    }
}

// Two copies of the program started at the same moment in a new folder: one gets the file and
// keeps everything it stores; the other is told that the file is in use. Neither removes a
// file the other made.
TEST_F(SurveyFile, TwoCopiesStartingTogetherNeverShareOrLoseTheFile)
{
    const ScopedBusyTimeout shortWait(100);
    const QString root = folder.path();
    for (int round = 0; round < 40; ++round) {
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

// Closing the program while the check of the whole file still runs cuts the check short, so
// that the file is let go at once: the check does not read the file on to its end first.
TEST_F(SurveyFile, ClosingCutsARunningCheckShort)
{
    MakeStore(SurveyDatabasePath(), 400000);
    const qint64 size = QFileInfo(SurveyDatabasePath()).size();
    OpenSurveyDatabase();
    const qint64 before = BytesRead();
    StartSurveyCheck();
    CloseSurveyStore();
    EXPECT_LT(BytesRead() - before, size / 4);
    // The file is free for another program as soon as the store is closed.
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(SurveyDatabasePath().toUtf8().constData(), &other), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE; COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
}

// The whole file is read through once a run: an entry stored before the window's check began
// checks the file itself, and the window's check then has nothing left to do.
TEST_F(SurveyFile, TheWholeFileIsCheckedOnceARun)
{
    MakeStore(SurveyDatabasePath(), 100000);
    const qint64 size = QFileInfo(SurveyDatabasePath()).size();
    OpenSurveyDatabase();
    qint64 before = BytesRead();
    StoreEntries({"3000"});
    ASSERT_TRUE(messages.empty()) << messages[0].text.toStdString();
    EXPECT_GE(BytesRead() - before, size / 2) << "the entry did not wait for a check of the file";
    before = BytesRead();
    StartSurveyCheck();
    ASSERT_WAIT(SurveyCheckEnded());
    StoreEntries({"4000"});
    EXPECT_LT(BytesRead() - before, size / 4);
    EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
}

// A start removes what an earlier start left of a new file it was making when it was ended (a
// hidden file beside the survey, empty or marked as the program's own with nothing in it, and
// its journal), and nothing else: not a file being made by a program that runs, not a file of
// that kind of name with other contents, not another file's.
TEST_F(SurveyFile, AStartRemovesWhatAnInterruptedMakingLeftAndNothingElse)
{
    // A making ended just before the new file would have been put in place: the file is made
    // whole and marked, and the program is killed.
    const pid_t child = fork();
    if (child == 0) {
        platform::dao::SetLinkCall([](const char *, const char *) {
            raise(SIGKILL);
            return -1;
        });
        try {
            CreateSurveyDatabase();
        } catch (...) {
        }
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    QStringList leftByTheKill = Listing(folder.path());
    ASSERT_EQ(leftByTheKill.size(), 1) << leftByTheKill.join(", ").toStdString();
    ASSERT_TRUE(leftByTheKill[0].startsWith(".PostCodes.mdb-"));

    const auto make = [this](const char *name, const QByteArray &bytes) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    };
    // Ended before the file was filled: empty, with the engine's journal of its first write.
    make(".PostCodes.mdb-0a1b2c3d", {});
    make(".PostCodes.mdb-0a1b2c3d-journal", QByteArray(512, '\0'));
    // A journal whose file is gone.
    make(".PostCodes.mdb-1234abcd-journal", QByteArray(512, '\0'));
    // Kept: names of other kinds, other contents, a file of the same kind of name held by a
    // program that is making it now.
    make(".PostCodes.mdb-notours1", {});
    make(".PostCodes.mdb-0badf00d", "Sales figures, please keep\n");
    make(".Other.mdb-01234567", {});
    make("PostCodes.mdb-0a1b2c3e", {});
    ExecInFile(folder.filePath(".PostCodes.mdb-5a5a5a5a"),
               "PRAGMA application_id=1263752278; CREATE TABLE Survey (Date DATETIME, Code SMALLINT);");
    make(".PostCodes.mdb-77777777", {});
    const int held =
        ::open(QFile::encodeName(folder.filePath(".PostCodes.mdb-77777777")).constData(), O_RDONLY);
    ASSERT_GE(held, 0);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t making = fork();
    if (making == 0) {
        close(ready[0]);
        if (flock(held, LOCK_EX) != 0 || write(ready[1], "1", 1) != 1)
            _exit(2);
        for (;;)
            pause();
    }
    close(ready[1]);
    close(held);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);

    OpenSurveyDatabase();
    CloseSurveyStore();
    EXPECT_EQ(Listing(folder.path()),
              (QStringList{".Other.mdb-01234567", ".PostCodes.mdb-0badf00d", ".PostCodes.mdb-5a5a5a5a",
                           ".PostCodes.mdb-77777777", ".PostCodes.mdb-notours1", "PostCodes.mdb",
                           "PostCodes.mdb-0a1b2c3e"}));
    kill(making, SIGKILL);
    waitpid(making, nullptr, 0);
}

// The survey read with the main window loaded, the whole town table and the report shown to
// the test.
class SurveyFileAnalysis : public AnalysisFixture
{
protected:
    // Replaces the file the window opened with one made by the given SQL, and opens that.
    void Reopen(const std::function<void()> &make)
    {
        CloseSurveyStore();
        QFile::remove(SurveyDatabasePath());
        make();
        OpenSurveyDatabase();
    }

    void AnalyseDecember()
    {
        SetRange(QDateTime(QDate(2026, 12, 1), QTime(0, 0)), QDateTime(QDate(2026, 12, 31), QTime(0, 0)));
        AnalyseSales_Click();
    }

    static std::vector<QStringList> Counts(const std::vector<QStringList> &postcodes)
    {
        std::vector<QStringList> counts;
        for (const QStringList &row : postcodes)
            counts.push_back({row[0], row[2].trimmed()});
        return counts;
    }
};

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
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        shown.clear();
        messages.clear();
        Reopen([&] { PrepareFile(c.sql); });
        entry->Code_Text->setText("2000");
        AddSurveyEntry();
        ASSERT_TRUE(messages.empty()) << messages[0].text.toStdString();
        // The file keeps the one table, the entry in it, the date as text of the fixed form
        // (read through the program's own connection, which holds the file).
        sqlite3 *db = SurveyDatabase->Handle();
        sqlite3_stmt *query = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT (SELECT COUNT(*) FROM sqlite_master), typeof(date), date FROM survey "
                           "ORDER BY rowid DESC LIMIT 1",
                           -1, &query, nullptr);
        if (sqlite3_step(query) == SQLITE_ROW) {
            EXPECT_EQ(sqlite3_column_int(query, 0), 1);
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

// Damage in the middle of the file: the analysis says the file is damaged, names it, and shows
// no report, rather than counting the entries before the damage as if they were all; an entry
// is not added to it. The file stays as it was found.
TEST_F(SurveyFileAnalysis, ADamagedFileIsNeitherAnalysedNorWrittenTo)
{
    Reopen([] { MakeDamagedStore(SurveyDatabasePath(), 30000, 3 * 4096); });
    const QByteArray before = BytesOrMarker(SurveyDatabasePath());
    const QString damaged = QDir::toNativeSeparators(SurveyDatabasePath()) + " is damaged";
    AnalyseDecember();
    EXPECT_TRUE(shown.empty());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains(damaged)) << messages[0].text.toStdString();
    EXPECT_EQ(messages[0].icon, platform::vbExclamation);
    EXPECT_EQ(BytesOrMarker(SurveyDatabasePath()), before);
    // The entry is refused as the file is: the clerk is told, and the program ends.
    messages.clear();
    entry->Code_Text->setText("2000");
    AddSurveyEntry();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith("The postcode 2000 was not saved."))
        << messages[0].text.toStdString();
    EXPECT_TRUE(messages[0].text.contains(damaged)) << messages[0].text.toStdString();
    EXPECT_EQ(messages[0].title, "Kestrova");
    EXPECT_EQ(messages[0].icon, platform::vbCritical);
    EXPECT_TRUE(Entry::SurveyFileRefused());
    EXPECT_FALSE(entry->isVisible());
    EXPECT_EQ(BytesOrMarker(SurveyDatabasePath()), before);
}

// The check of the whole file runs while the window is up: a damaged file is refused as soon as
// the check finds it, without the clerk doing anything, as it would be at start.
TEST_F(SurveyFileAnalysis, ADamagedFileIsRefusedOnceTheWindowIsUp)
{
    Entry::Release();
    CloseSurveyStore();
    QFile::remove(SurveyDatabasePath());
    MakeDamagedStore(SurveyDatabasePath(), 30000, 600);
    const QByteArray before = BytesOrMarker(SurveyDatabasePath());
    entry = Entry::Instance();
    ASSERT_NE(entry, nullptr);
    entry->show();
    // The window closes itself, and is gone once events have run.
    const QPointer<Entry> window = entry;
    entry = nullptr;
    ASSERT_WAIT(!messages.empty());
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains(QDir::toNativeSeparators(SurveyDatabasePath()) + " is damaged"))
        << messages[0].text.toStdString();
    EXPECT_EQ(messages[0].title, "Kestrova");
    EXPECT_EQ(messages[0].icon, platform::vbCritical);
    EXPECT_TRUE(Entry::SurveyFileRefused());
    EXPECT_TRUE(!window || !window->isVisible());
    EXPECT_EQ(BytesOrMarker(SurveyDatabasePath()), before);
}

// Damage that comes after the check of the start passed: the analysis reads the file again, as
// it is on the disk then, and counts nothing of a file damaged since.
TEST_F(SurveyFileAnalysis, DamageAfterTheStartsCheckIsFoundByTheAnalysis)
{
    Reopen([] { MakeStore(SurveyDatabasePath(), 30000); });
    StartSurveyCheck();
    ASSERT_WAIT(SurveyCheckEnded());
    ASSERT_NO_THROW(RequireIntactSurvey());
    AnalyseDecember();
    ASSERT_EQ(shown.size(), 1u) << (messages.empty() ? "" : messages.back().text.toStdString());
    DamageMiddlePage(SurveyDatabasePath(), 3 * 4096);
    AnalyseDecember();
    EXPECT_EQ(shown.size(), 1u);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains(QDir::toNativeSeparators(SurveyDatabasePath()) + " is damaged"))
        << messages[0].text.toStdString();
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
