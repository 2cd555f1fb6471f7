// What lies beside the survey, judged as the engine reads it: a write-ahead log, its index and a
// journal. A start never goes on with a log, never writes into a file that is not the engine's own,
// never waits on what stands at a log's name, and a refusal names what stands beside the file, with
// advice that leads somewhere.
#include "FailingDisk.h"
#include "LogSurveys.h"
#include "PowerCuts.h"
#include "SystemCallStandIn.h"
#include "platform/dao/FileChecks.h"
#include "platform/dao/Journal.h"
#include "platform/dao/Log.h"

#include <QDir>
#include <QScopeGuard>
#include <QtEndian>

#include <array>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>

namespace {

using platform::dao::Database;
using platform::dao::dbOpenExclusive;

const LogSurvey Ours = {"Ours", "Kestrova's", true, 4096, UserVersionChanged};
const LogSurvey ToolsPages = {"ToolsPages", "another tool's, the log adding pages", false, 4096, PagesAdded};

// The survey's files as the clerk would copy them: what the file alone holds, read without its
// journal or log, as a copy of PostCodes.mdb alone would.
std::string AloneAsItIs(const QString &path)
{
    const QString copy = path + ".copy";
    QFile::remove(copy);
    if (!QFile::copy(path, copy))
        return "(no copy)";
    const std::string held = AsItIs(copy);
    QFile::remove(copy);
    return held;
}

// The system's unlink call of the engine's file layer, in its place while it lives: the file of
// that name is not removed, as on a file system that refuses to (EACCES).
class UnlinkRefused
{
public:
    explicit UnlinkRefused(const QString &name) { name_ = QFile::encodeName(name); }

private:
    using Unlink = int (*)(const char *);
    static int Remove(const char *name)
    {
        if (name_ == name) {
            errno = EACCES;
            return -1;
        }
        return SystemCallStandIn<Unlink>::Original()(name);
    }
    static inline QByteArray name_;
    const SystemCallStandIn<Unlink> standIn_{"unlink", &Remove};
};

// A survey of the kind given, kept with a log, taken over by a start whose disk fails one of its
// writes or syncs of the survey file or its journal; the start is refused, told with the disk's
// failure, and the next start with the disk sound takes the survey over with every row, and no run
// goes on with a log.
class FailedSwitch : public SurveyFile, public ::testing::WithParamInterface<LogSurvey>
{
protected:
    // The writes (w) and syncs (s) of the survey file and its journal that a start makes as it
    // takes the survey over, in order: the points where the disk may fail it.
    QStringList Points()
    {
        const QString path = SurveyDatabasePath();
        MakeLogSurvey(path, GetParam());
        const QString file = QFileInfo(path).canonicalFilePath();
        QStringList seen;
        {
            const EngineWrites writes([&](const QString &written) {
                if (written == file || written == file + "-journal")
                    seen << "w " + QFileInfo(written).fileName();
            });
            const EngineSyncs syncs([&](const QString &synced) {
                if (synced == file || synced == file + "-journal")
                    seen << "s " + QFileInfo(synced).fileName();
            });
            OpenSurveyDatabase();
        }
        CloseSurveyStore();
        return seen;
    }

    // The disk fails at each of the points of the half given.
    void ExpectEveryFailureTold(Part half)
    {
        const QString path = SurveyDatabasePath();
        const QString file = QFileInfo(folder.path()).canonicalFilePath() + "/PostCodes.mdb";
        const QStringList points = Points();
        ASSERT_GE(points.size(), 4) << points.join(' ').toStdString();
        const auto [from, to] = PointsOf(static_cast<int>(points.size()), half);
        for (int at = from; at < to; ++at) {
            const QString point = points[at];
            SCOPED_TRACE("the disk fails at " + point.toStdString() + ", point " + std::to_string(at + 1) +
                         " of " + points.join(' ').toStdString());
            CloseSurveyStore();
            messages.clear();
            MakeLogSurvey(path, GetParam());
            const std::string whole = AsTheToolSeesItWith(path, {});
            const std::string withEntry = AsTheToolSeesItWith(path, {"9999"});
            QString said;
            {
                int seen = 0;
                const auto failHere = [&](const QString &name) {
                    return name == file || name == file + "-journal" ? seen++ == at : false;
                };
                // A write fails as a full disk does, part way (the disk stays full for writes that would
                // lengthen a file); a sync as a failing disk does.
                const EngineWrites writes([&](const QString &written) {
                    if (failHere(written))
                        EngineWrites::FillUpInTheNextWrite();
                });
                const EngineSyncs syncs([&](const QString &synced) {
                    if (failHere(synced))
                        EngineSyncs::FailThisSync();
                });
                said = RefusedStart();
            }
            EXPECT_TRUE(said.contains("disk") && (said.contains("full") || said.contains("failed")))
                << said.toStdString();
            EXPECT_FALSE(said.contains("could not put back")) << said.toStdString();
            // The next start, with the disk sound, takes the survey over and takes an entry; once it
            // has closed the file, nothing stands beside it, and the file alone holds every row.
            EXPECT_NO_THROW(OpenSurveyDatabase());
            EXPECT_TRUE(StoreSurveyEntry("9999"));
            EXPECT_FALSE(QFile::exists(path + "-wal")) << "the run went on with a log";
            CloseSurveyStore();
            EXPECT_EQ(Listing(folder.path()), QStringList{"PostCodes.mdb"});
            EXPECT_EQ(AloneAsItIs(path), withEntry);
            EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
            if (HasFailure())
                return;
        }
    }
};

// The points of the first half of the switch, and those of its second, are cases of their own,
// run apart.
TEST_P(FailedSwitch, InItsFirstHalfIsARefusedStartToldTrulyAndNoRunGoesOnWithALog)
{
    ExpectEveryFailureTold(FirstHalf);
}

TEST_P(FailedSwitch, InItsSecondHalfIsARefusedStartToldTrulyAndNoRunGoesOnWithALog)
{
    ExpectEveryFailureTold(SecondHalf);
}

INSTANTIATE_TEST_SUITE_P(Surveys, FailedSwitch, ::testing::Values(Ours, ToolsPages),
                         [](const ::testing::TestParamInfo<LogSurvey> &survey) { return survey.param.key; });

// The same statement, stepped to a row and then ended, tells a commit that fails as it ends: a
// statement that writes outside a transaction commits only then.
TEST_F(SurveyFile, AStatementEndedAfterARowTellsTheCommitThatFailsAsItEnds)
{
    const QString path = SurveyDatabasePath();
    MakeStore(path, 3);
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    const auto close = qScopeGuard([&] { sqlite3_close(db); });
    platform::sqlite::Statement insert(
        db, QStringLiteral("INSERT INTO Survey VALUES ('2026-12-02 09:00:00', 4000) RETURNING Code"));
    ASSERT_TRUE(insert.Step());
    const EngineWrites failing([](const QString &) { EngineWrites::FailFromNowOn(); });
    EXPECT_THROW(insert.Reset(), platform::sqlite::Error);
}

// A log beside a survey whose header names a rollback journal, which the engine reads all the same
// (a backup put back without the log of the file it replaced, another survey's log put beside it):
// the engine writes the journal's version bytes into a header only once it has written the whole of
// its log into the file and removed the log, so a log there that would change the survey is no log
// of the survey's. The start refuses it, and leaves every file byte for byte as it was, telling that
// the survey reads as sound on its own, naming the log and its index, with what to do either way.
// A log that changes nothing (the engine's own switch that could not remove it left it) is taken
// over; an empty one is no log. No run goes on with a log, and no confirmed entry is lost.
TEST_F(SurveyFile, ALogBesideASurveyWhoseHeaderNamesAJournalIsTakenOverOnlyWhereItChangesNothing)
{
    const QString path = SurveyDatabasePath();
    const QString other = folder.filePath("other.mdb");
    const auto put = [](const QString &name, const QByteArray &bytes) {
        QFile file(name);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    };
    const auto removeOther = [&] {
        for (const QString &name : {other, other + "-journal", other + "-wal", other + "-shm"})
            QFile::remove(name);
    };
    // What the start does with the log.
    enum class Outcome { TakenOver, Unread, Refused };
    struct Case
    {
        std::string name;
        // The log put beside the survey, made from another file's, or the survey's own.
        std::function<QByteArray()> log;
        Outcome outcome;
    };
    std::vector<Case> cases{
        // The engine takes an empty file at the log's name for none, and leaves it.
        {"an empty log", [] { return QByteArray(); }, Outcome::Unread},
        {"the survey's own log, all of it in the survey, left by a switch to a journal that could not "
         "remove it",
         [&] {
             const QString left = InChild([&] {
                 sqlite3 *db = nullptr;
                 sqlite3_open(QFile::encodeName(path).constData(), &db);
                 sqlite3_exec(db,
                              "PRAGMA journal_mode=WAL; INSERT INTO Survey VALUES ('2026-12-02 09:00:00', "
                              "4000); PRAGMA wal_checkpoint;",
                              nullptr, nullptr, nullptr);
                 return QString::fromLatin1(Contents(path + "-wal").toBase64());
             });
             ExecInFile(path, "PRAGMA journal_mode=DELETE;");
             return QByteArray::fromBase64(left.toLatin1());
         },
         Outcome::TakenOver},
        {"another survey's log, read as sound",
         [&] {
             ExecInFile(other, "PRAGMA application_id=1263752278; "
                               "CREATE TABLE Survey (Date DATETIME, Code SMALLINT);");
             MakeLogSurveyOf(other,
                             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 113) "
                             "INSERT INTO Survey SELECT '2026-12-02 09:00:00', 3000 + i FROM n;");
             return Contents(other + "-wal");
         },
         Outcome::Refused},
        {"another survey's log, in pages of another size, holding the whole of that survey",
         [&] {
             ExecInFile(other, "PRAGMA page_size=1024; PRAGMA journal_mode=WAL;");
             MakeLogSurveyOf(other, "PRAGMA application_id=1263752278;"
                                    "CREATE TABLE Survey (Date DATETIME, Code SMALLINT);"
                                    "INSERT INTO Survey VALUES ('2026-12-02 09:00:00', 3001);");
             return Contents(other + "-wal");
         },
         Outcome::Refused},
        {"another survey's log, read as damaged",
         [&] {
             qint64 pages = 0;
             MakeSurveyWithPagesInItsLog(other, pages);
             return Contents(other + "-wal");
         },
         Outcome::Refused},
    };
    // The log of a copy of the survey, made before its last entries, that a tool kept writing with a
    // log: adding an entry, adding pages, changing the tables (and with them the first page). The
    // engine reads the survey as sound with each, without the survey's last entries.
    for (const auto &[name, inLog] : {std::pair{"an entry", UserVersionChanged},
                                      std::pair{"pages", PagesAdded}, std::pair{"tables", TablesChanged}})
        cases.push_back({std::string("the log of an older copy of the survey, changing ") + name,
                         [&, inLog = inLog] {
                             CopyOver(folder.filePath("older.mdb"), other);
                             MakeLogSurveyOf(other, inLog);
                             return Contents(other + "-wal");
                         },
                         Outcome::Refused});
    // Another survey's log, of each kind another tool leaves: Kestrova's or a tool's, adding entries,
    // adding pages, changing the first page's user version or the tables.
    for (const LogSurvey &kind : LogSurveys)
        cases.push_back({std::string("the log of ") + kind.name,
                         [&] {
                             MakeLogSurvey(other, kind);
                             return Contents(other + "-wal");
                         },
                         Outcome::Refused});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Kestrova's survey, kept with a journal, its entries confirmed.
        Afresh();
        removeOther();
        MakeStore(path, 5);
        QFile::remove(folder.filePath("older.mdb"));
        ASSERT_TRUE(QFile::copy(path, folder.filePath("older.mdb")));
        ASSERT_NO_THROW(OpenSurveyDatabase());
        StoreEntries({"0841", "0841", "0800"});
        CloseSurveyStore();
        ASSERT_TRUE(messages.empty());
        const std::vector<int> confirmed = Codes(path);
        const QByteArray log = c.log();
        ASSERT_TRUE(put(path + "-wal", log));
        removeOther();
        QFile::remove(folder.filePath("older.mdb"));
        if (c.outcome == Outcome::Refused) {
            const std::vector<std::string> before = Digests(folder.path(), path);
            const QString file = QDir::toNativeSeparators(QFileInfo(path).canonicalFilePath());
            const QString said = RefusedStart();
            EXPECT_TRUE(said.contains("Beside " + file + " is a write-ahead log, " + file +
                                      "-wal, that would change the survey") &&
                        said.contains("Read on its own, " + file + " is sound.") &&
                        said.contains("To go on with " + file + " as it is, move the log") &&
                        said.contains("To go on with the file the log belongs to"))
                << said.toStdString();
            EXPECT_EQ(Digests(folder.path(), path), before);
            // Following its advice, the survey opens with every entry it held.
            EXPECT_TRUE(QFile::rename(path + "-wal", folder.filePath("kept-wal"))) << "the log was taken";
            QFile::remove(path + "-shm");
            messages.clear();
            ExpectRecoveredByItself(confirmed);
            QFile::remove(folder.filePath("kept-wal"));
            continue;
        }
        const std::string read = AsTheToolSeesItWith(path, {});
        const std::string readWithEntry = AsTheToolSeesItWith(path, {"9999"});
        EXPECT_NO_THROW(OpenSurveyDatabase());
        EXPECT_TRUE(StoreSurveyEntry("9999"));
        CloseSurveyStore();
        if (c.outcome == Outcome::TakenOver)
            EXPECT_EQ(Listing(folder.path()), QStringList{"PostCodes.mdb"}) << "the run went on with the log";
        else
            EXPECT_EQ(Contents(path + "-wal"), log);
        EXPECT_EQ(AloneAsItIs(path), readWithEntry) << "as read with the log: " << read;
        EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
    }
}

// A start refused as it writes the log into the file, after another file was put at the log's name
// (renamed over it) once the engine had opened the log and before it first wrote into it: what the
// start wrote went into the log the engine had open, and nothing is written into the file put in its
// place; the refusal says that what was written could not be put back.
TEST_F(SurveyFile, APutBackWritesOnlyIntoTheLogTheEngineWroteThrough)
{
    const QString path = SurveyDatabasePath();
    const QString other = folder.filePath("other");
    const struct
    {
        const char *name;
        LogSurvey kind;
    } cases[] = {
        {"Kestrova's survey", Ours},
        {"another tool's survey with Kestrova's id", {"ToolsWithId", "a tool's", true, 4096, PagesAdded}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CloseSurveyStore();
        MakeLogSurvey(path, c.kind);
        const QByteArray put(300 * 1024, 'x');
        {
            QFile file(other);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(file.write(put), put.size());
        }
        const QString engineFile = QFileInfo(path).canonicalFilePath();
        QString said;
        {
            const EngineWrites failing([&](const QString &written) {
                if (written == engineFile)
                    EngineWrites::FailFromNowOn();
            });
            try {
                Database::Open(path, dbOpenExclusive, [&](Database &) {
                    ASSERT_EQ(::rename(QFile::encodeName(other).constData(),
                                       QFile::encodeName(path + "-wal").constData()),
                              0);
                });
                ADD_FAILURE() << "the file was opened";
            } catch (const platform::dao::Error &error) {
                said = error.message();
            }
        }
        EXPECT_EQ(Contents(path + "-wal"), put);
        EXPECT_TRUE(said.contains("could not put back what it wrote")) << said.toStdString();
        EXPECT_TRUE(said.contains("another file stands at the log's name now")) << said.toStdString();
    }
}

// A pipe where the engine keeps a log never holds a start up: one beside the file a link leads to,
// while another program holds the file (the engine then fails at once, and the file's length is
// not judged), and one put at the log's name as the start takes a log over, which it then cannot
// put back into.
TEST_F(SurveyFile, APipeAtALogsNameNeverHoldsAStartUp)
{
    const QString path = SurveyDatabasePath();
    QDir(folder.path()).mkdir("real");
    const QString real = folder.filePath("real/PostCodes.mdb");
    MakeLogSurvey(real, Ours);
    ASSERT_TRUE(QFile::link(real, path));
    {
        SCOPED_TRACE("a pipe beside the file a link leads to, the file held by another program");
        const QString said = InChild(
            [&] {
                HoldInAnotherProcess("BEGIN EXCLUSIVE; SELECT COUNT(*) FROM Survey;");
                QFile::remove(real + "-wal");
                ::mkfifo(QFile::encodeName(real + "-wal").constData(), 0600);
                const QString refused = RefusedStart();
                EndHolder();
                return refused;
            },
            false, 10);
        EXPECT_TRUE(said.contains(QDir::toNativeSeparators(QFileInfo(real).canonicalFilePath() + "-wal")) &&
                    said.contains("a pipe"))
            << said.toStdString();
    }
    ASSERT_TRUE(QFile::remove(path));
    {
        SCOPED_TRACE("a pipe put at the log's name as the start takes the log over");
        MakeLogSurvey(path, Ours);
        const QString pipe = folder.filePath("pipe");
        ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        const QString engineFile = QFileInfo(path).canonicalFilePath();
        const QString said = InChild(
            [&] {
                const EngineWrites failing([&](const QString &written) {
                    if (written != engineFile)
                        return;
                    EngineWrites::FailFromNowOn();
                    ::rename(QFile::encodeName(pipe).constData(),
                             QFile::encodeName(path + "-wal").constData());
                });
                return RefusedStart();
            },
            false, 10);
        EXPECT_TRUE(said.contains("could not put back what it wrote")) << said.toStdString();
    }
}

// The readers of the files beside the survey pass over what is not a regular file without waiting
// and without following a link: a pipe at a log's or a journal's name, a link to a file, a folder.
TEST_F(SurveyFile, WhatStandsBesideTheSurveyIsReadOnlyAsARegularFile)
{
    const QString path = SurveyDatabasePath();
    MakeStore(path, 3);
    const QByteArray file = QFile::encodeName(QFileInfo(path).canonicalFilePath());
    const QByteArray target = QFile::encodeName(folder.filePath("target"));
    ExecInFile(folder.filePath("target"), "CREATE TABLE t (x);");
    const struct
    {
        const char *name;
        std::function<void(const QByteArray &at)> make;
    } kinds[] = {
        {"a pipe", [](const QByteArray &at) { ASSERT_EQ(::mkfifo(at.constData(), 0600), 0); }},
        {"a link to a file",
         [&](const QByteArray &at) { ASSERT_EQ(::symlink(target.constData(), at.constData()), 0); }},
        {"a folder", [](const QByteArray &at) { ASSERT_EQ(::mkdir(at.constData(), 0700), 0); }},
    };
    const struct
    {
        const char *name;
        const char *suffix;
        std::function<QString()> read;
    } readers[] = {
        {"the log's reader", "-wal",
         [&] {
             const platform::dao::LogState state = platform::dao::ReadLog(file + "-wal").state;
             return QString(state == platform::dao::LogState::Transactions ||
                                    state == platform::dao::LogState::NoTransaction
                                ? "read"
                                : "none");
         }},
        {"the log's judge", "-wal",
         [&] {
             const QByteArray header = Contents(path).left(100);
             return QString(platform::dao::JudgeLengthWithLog(
                                file, reinterpret_cast<const unsigned char *>(header.constData()), 4096)
                                        .verdict != platform::dao::LengthWithLog::Alone
                                ? "judged"
                                : "none");
         }},
        {"the journal's remover", "-journal",
         [&] {
             platform::dao::RemoveAbandonedJournal(file, {});
             return QString("none");
         }},
        {"opening for reading", "-wal",
         [&] { return QString(platform::dao::OpenBeside(file + "-wal", O_RDONLY) < 0 ? "none" : "opened"); }},
        {"opening for writing", "-wal",
         [&] { return QString(platform::dao::OpenBeside(file + "-wal", O_WRONLY) < 0 ? "none" : "opened"); }},
    };
    for (const auto &kind : kinds)
        for (const auto &reader : readers) {
            SCOPED_TRACE(std::string(reader.name) + " beside " + kind.name);
            const QByteArray at = file + reader.suffix;
            kind.make(at);
            EXPECT_EQ(InChild(reader.read, false, 10), "none");
            ::unlink(at.constData());
            ::rmdir(at.constData());
        }
}

// The engine could not remove the log it had written into the file: the switch did not take, and
// the start is refused rather than go on beside a log that a later start would read over the
// file. The next start takes the survey over.
TEST_F(SurveyFile, ASwitchWhoseLogStaysBesideTheFileIsARefusedStart)
{
    const QString path = SurveyDatabasePath();
    MakeLogSurvey(path, ToolsPages);
    const std::string withEntry = AsTheToolSeesItWith(path, {"9999"});
    QString said;
    {
        const UnlinkRefused refused(QFileInfo(path).canonicalFilePath() + "-wal");
        said = RefusedStart();
    }
    EXPECT_TRUE(said.contains("could not end its write-ahead log")) << said.toStdString();
    EXPECT_NO_THROW(OpenSurveyDatabase());
    EXPECT_TRUE(StoreSurveyEntry("9999"));
    CloseSurveyStore();
    EXPECT_EQ(Listing(folder.path()), QStringList{"PostCodes.mdb"});
    EXPECT_EQ(AloneAsItIs(path), withEntry);
}

// Another program's file kept with a log is refused, naming the log and its index, which go with
// it. The file moved away alone, the next start makes no survey beside them, but names them; moved
// with them, the next start makes a new survey.
TEST_F(SurveyFile, AnotherProgramsFileKeptWithALogIsToldWithWhatStandsBesideIt)
{
    const QString path = SurveyDatabasePath();
    ExecInFile(path, "PRAGMA application_id=12345; CREATE TABLE Sales (Day TEXT, Amount INTEGER);"
                     "INSERT INTO Sales VALUES ('2026-12-01', 5);");
    MakeLogSurveyOf(path, "INSERT INTO Sales VALUES ('2026-12-02', 7);");
    // Named by the folder's path with every link followed.
    const QString file = QFileInfo(path).canonicalFilePath();
    const QString wal = QDir::toNativeSeparators(file + "-wal");
    const QString shm = QDir::toNativeSeparators(file + "-shm");
    const QString said = RefusedStart();
    EXPECT_TRUE(said.contains("belongs to another program")) << said.toStdString();
    EXPECT_TRUE(said.contains(wal) && said.contains(shm) && said.contains("move them together with the file"))
        << said.toStdString();

    ASSERT_TRUE(QFile::rename(path, folder.filePath("sales.mdb")));
    const std::vector<std::string> before = Digests(folder.path(), path);
    const QString left = RefusedStart();
    EXPECT_TRUE(left.contains(QDir::toNativeSeparators(file) + " is not there") && left.contains(wal) &&
                left.contains(shm) && left.contains("Kestrova has made none"))
        << left.toStdString();
    EXPECT_EQ(Digests(folder.path(), path), before);

    ASSERT_TRUE(QFile::rename(path + "-wal", folder.filePath("sales.mdb-wal")));
    ASSERT_TRUE(QFile::rename(path + "-shm", folder.filePath("sales.mdb-shm")));
    messages.clear();
    EXPECT_EQ(StartAndStore(), QString());
    EXPECT_EQ(QueryFile(folder.filePath("sales.mdb"), "SELECT SUM(Amount) FROM Sales"),
              (std::vector<std::vector<QVariant>>{{12}}));
}

// A sound backup put back over a survey whose log and index stayed beside it would be changed by
// that log: the start says that it reads as sound on its own, names the log and its index, and
// leaves every file byte for byte as it was. Following its advice, the next start opens the backup.
TEST_F(SurveyFile, ABackupPutBackBesideTheLogOfTheFileItReplacedIsToldSoundOnItsOwn)
{
    const QString path = SurveyDatabasePath();
    qint64 pages = 0;
    ASSERT_NO_FATAL_FAILURE(MakeSurveyWithPagesInItsLog(path, pages));
    const QString backup = folder.filePath("backup.mdb");
    MakeStore(backup, 21);
    const std::vector<int> backedUp = Codes(backup);
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::rename(backup, path));
    const std::vector<std::string> before = Digests(folder.path(), path);
    const QString said = RefusedStart();
    const QString file = QDir::toNativeSeparators(QFileInfo(path).canonicalFilePath());
    EXPECT_TRUE(said.contains("Beside " + file + " is a write-ahead log, " + file +
                              "-wal, that would change the survey") &&
                said.contains("Read on its own, " + file + " is sound."))
        << said.toStdString();
    EXPECT_TRUE(said.contains(file + "-shm")) << said.toStdString();
    EXPECT_EQ(Digests(folder.path(), path), before);

    ASSERT_TRUE(QFile::rename(path + "-wal", folder.filePath("kept.mdb-wal")));
    ASSERT_TRUE(QFile::rename(path + "-shm", folder.filePath("kept.mdb-shm")));
    messages.clear();
    ExpectOpensSoundWith(backedUp);
    EXPECT_TRUE(messages.empty());
}

// One read of the survey file that the disk fails as the start opens the file or reads it through
// (EIO, which the engine tells as a file system gone bad, or its check as a page it cannot get) is
// told as the disk's failure, to try again, never as a damaged file; and the next start opens it.
// Kestrova's survey, and one kept with a log, each a case of its own, run apart, and so are the
// first half of the start's reads and the second.
class AReadTheDiskFailsAtTheStart : public SurveyFile, public ::testing::WithParamInterface<bool>
{
protected:
    void ExpectEveryFailureTold(Part half);
};

TEST_P(AReadTheDiskFailsAtTheStart, InTheFirstHalfOfItsReadsIsToldAsTheDisks)
{
    ExpectEveryFailureTold(FirstHalf);
}

TEST_P(AReadTheDiskFailsAtTheStart, InTheSecondHalfOfItsReadsIsToldAsTheDisks)
{
    ExpectEveryFailureTold(SecondHalf);
}

void AReadTheDiskFailsAtTheStart::ExpectEveryFailureTold(Part half)
{
    const QString path = SurveyDatabasePath();
    const bool keptWithALog = GetParam();
    const auto start = [] {
        OpenSurveyDatabase();
        StartSurveyCheck();
        while (!RequireIntactSurvey()) {
        }
    };
    const auto afresh = [&] {
        Afresh();
        if (keptWithALog)
            MakeLogSurvey(path, ToolsPages);
        else
            MakeStore(path, 3000);
    };
    afresh();
    int reads = 0;
    {
        FailingDisk disk;
        disk.FailRead(path, 1 << 30);
        start();
        reads = FailingDisk::ReadsSeen();
    }
    ASSERT_GT(reads, 3);
    const auto [from, to] = PointsOf(reads, half);
    for (int at = from; at < to; ++at) {
        SCOPED_TRACE("read " + std::to_string(at + 1) + " of " + std::to_string(reads) + " fails");
        afresh();
        QString said;
        {
            FailingDisk disk;
            disk.FailRead(path, at);
            try {
                start();
            } catch (const StoreError &error) {
                said = error.text();
            }
        }
        if (!said.isEmpty()) {
            EXPECT_FALSE(said.contains("damaged")) << said.toStdString();
            EXPECT_TRUE(said.contains("The disk that holds") && said.contains("Try again"))
                << said.toStdString();
        }
        CloseSurveyStore();
        EXPECT_NO_THROW(start());
        CloseSurveyStore();
        EXPECT_EQ(QueryFile(path, "PRAGMA integrity_check"), Sound);
        if (HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Surveys, AReadTheDiskFailsAtTheStart, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &param) {
                             return std::string(param.param ? "KeptWithALog" : "Kestrovas");
                         });

// A log made by the test, its frames given: each a page's number, its image, and for the last frame
// of a transaction the file's length in pages after it; the checksums as the engine runs them.
struct Frame
{
    quint32 page;
    QByteArray image;
    quint32 pagesAfter;
};

QByteArray LogOf(quint32 pageSize, const std::vector<Frame> &frames, quint32 format = 3007000)
{
    const auto sums = [](quint32(&s)[2], const char *bytes, qsizetype size) {
        for (qsizetype at = 0; at + 8 <= size; at += 8) {
            s[0] += qFromLittleEndian<quint32>(bytes + at) + s[1];
            s[1] += qFromLittleEndian<quint32>(bytes + at + 4) + s[0];
        }
    };
    QByteArray log(32, '\0');
    qToBigEndian<quint32>(0x377f0682, log.data());
    qToBigEndian<quint32>(format, log.data() + 4);
    qToBigEndian<quint32>(pageSize, log.data() + 8);
    qToBigEndian<quint32>(0x1234, log.data() + 16);
    qToBigEndian<quint32>(0x5678, log.data() + 20);
    quint32 s[2] = {0, 0};
    sums(s, log.constData(), 24);
    qToBigEndian<quint32>(s[0], log.data() + 24);
    qToBigEndian<quint32>(s[1], log.data() + 28);
    for (const Frame &frame : frames) {
        QByteArray head(24, '\0');
        qToBigEndian<quint32>(frame.page, head.data());
        qToBigEndian<quint32>(frame.pagesAfter, head.data() + 4);
        std::memcpy(head.data() + 8, log.constData() + 16, 8);
        sums(s, head.constData(), 8);
        sums(s, frame.image.constData(), frame.image.size());
        qToBigEndian<quint32>(s[0], head.data() + 16);
        qToBigEndian<quint32>(s[1], head.data() + 20);
        log += head + frame.image;
    }
    return log;
}

// What a child's start cost: its word, the processor time it took and its peak memory.
struct StartCost
{
    QString said;
    double seconds = 0;
    long peakKiB = 0;
};

// Runs a start in a child process, bounded in processor time far beyond what a start takes.
StartCost StartInAChild(const std::function<QString()> &start)
{
    int result[2];
    if (::pipe(result) != 0)
        return {"(no pipe)"};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(result[0]);
        const rlimit cpu = {60, 60};
        ::setrlimit(RLIMIT_CPU, &cpu);
        const QByteArray text = start().toUtf8();
        _exit(::write(result[1], text.constData(), static_cast<size_t>(text.size())) == text.size() ? 0 : 3);
    }
    ::close(result[1]);
    QByteArray text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(result[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, got);
    ::close(result[0]);
    int status = 0;
    rusage usage = {};
    ::wait4(child, &status, 0, &usage);
    StartCost cost{QString::fromUtf8(text),
                   static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6,
                   usage.ru_maxrss};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        cost.said = QStringLiteral("(the start ended with status %1)").arg(status);
    return cost;
}

// Logs that no tool writes, beside a survey of Kestrova's: each is judged as the engine reads it,
// taken over where the engine reads the survey whole with it, refused as damaged (never as cut
// short) where the log and the survey disagree, and beside a survey whose header names a journal,
// refused where it would change the survey; none costs the start more than a sound log.
TEST_F(SurveyFile, HostileLogsAreJudgedAsTheEngineReadsThemAtTheCostOfAnyLog)
{
    StartCost sound;
    const QString path = SurveyDatabasePath();
    constexpr quint32 PageSize = 4096;
    constexpr quint32 Huge = 0xFFFFFFF0;
    const auto page = [&](quint32 number) { return Contents(path).mid((number - 1) * PageSize, PageSize); };
    const auto counting = [](QByteArray first, quint32 pages) {
        qToBigEndian<quint32>(pages, first.data() + 28);
        return first;
    };
    const struct
    {
        const char *name;
        std::function<std::vector<Frame>(quint32 pages)> frames;
        const char *says;     // nothing where it is taken over
        bool damaged = false; // the survey damaged on its own too
        quint32 logPageSize = PageSize;
    } cases[] = {
        {"a sound log, rewriting the survey's second page",
         [&](quint32 pages) {
             return std::vector<Frame>{{2, page(2), pages}};
         },
         nullptr},
        {"a commit giving 0xFFFFFFF0 pages beside a header counting the survey's",
         [&](quint32) {
             return std::vector<Frame>{{2, page(2), Huge}};
         },
         "damaged"},
        {"a frame naming page 0xFFFFFFF0, in a transaction giving the survey's pages",
         [&](quint32 pages) {
             return std::vector<Frame>{{Huge, page(2), 0}, {2, page(2), pages}};
         },
         nullptr},
        {"a commit giving 0xFFFFFFF0 pages beside a header counting the survey's, the survey damaged",
         [&](quint32) {
             return std::vector<Frame>{{2, page(2), Huge}};
         },
         "damaged", true},
        {"a first page counting 0xFFFFFFF0 pages, and a commit giving as many",
         [&](quint32) {
             return std::vector<Frame>{{1, counting(page(1), Huge), Huge}};
         },
         "damaged"},
        {"a log in pages of another size, its first page counting 0xFFFFFFF0 pages, and a commit giving as "
         "many",
         [&](quint32) {
             const QString small = folder.filePath("small.mdb");
             ExecInFile(small, "PRAGMA page_size=1024; PRAGMA application_id=1263752278;"
                               "CREATE TABLE Survey (Date DATETIME, Code SMALLINT);");
             const QByteArray first = Contents(small).left(1024);
             QFile::remove(small);
             return std::vector<Frame>{{1, counting(first, Huge), Huge}};
         },
         "damaged", false, 1024},
    };
    // Beside a header that names a log, the log is judged with the survey; beside one that names a
    // journal, a log that would change the survey is no log of its own.
    for (const bool journalKept : {false, true})
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (journalKept ? ", the header naming a journal" : ""));
            Afresh();
            MakeStore(path, 300);
            const std::vector<int> codes = Codes(path);
            if (c.damaged)
                DamageMiddlePage(path, 600);
            if (!journalKept)
                NameALogInTheHeader(path);
            const char *says = c.says && journalKept ? "that would change the survey" : c.says;
            const auto pages = static_cast<quint32>(QFileInfo(path).size() / PageSize);
            {
                QFile log(path + "-wal");
                ASSERT_TRUE(log.open(QIODevice::WriteOnly));
                const QByteArray bytes = LogOf(c.logPageSize, c.frames(pages));
                ASSERT_EQ(log.write(bytes), bytes.size());
            }
            const std::vector<std::string> before = Digests(folder.path(), path);
            const StartCost cost = StartInAChild([] {
                try {
                    OpenSurveyDatabase();
                } catch (const StoreError &error) {
                    return error.text();
                }
                CloseSurveyStore();
                return QString();
            });
            if (!says) {
                EXPECT_EQ(cost.said, QString());
                EXPECT_FALSE(QFile::exists(path + "-wal"));
                EXPECT_EQ(Codes(path), codes);
                sound = cost;
            } else {
                EXPECT_TRUE(cost.said.contains(says)) << cost.said.toStdString();
                if (c.damaged) {
                    EXPECT_TRUE(cost.said.contains("damaged")) << cost.said.toStdString();
                }
                EXPECT_FALSE(cost.said.contains("cut short")) << cost.said.toStdString();
                EXPECT_EQ(Digests(folder.path(), path), before);
            }
            // A start beside a sound log takes some hundredths of a second of processor time, and
            // some tens of megabytes: two seconds and a quarter of a gigabyte more are no start's
            // (a look at the log page by page up to page 0xFFFFFFF0 takes more than four seconds, the
            // engine's check of so many pages half a gigabyte).
            EXPECT_LT(cost.seconds, sound.seconds + 2) << "seconds of processor time";
            EXPECT_LT(cost.peakKiB, sound.peakKiB + 256 * 1024) << "KiB at the peak";
        }
}

// The system's read call of the engine's file layer, in its place while the test lives: every read
// of the survey file gives the file a time of its own, as another program writing it all the while
// would, up to a number of reads.
class TimesChangingAtEveryRead
{
public:
    TimesChangingAtEveryRead(const QString &path, int reads)
    {
        path_ = QFile::encodeName(path);
        left_ = reads;
    }
    // Whether reads were left when the work ended.
    static bool Left() { return left_ > 0; }

private:
    using Pread = ssize_t (*)(int, void *, size_t, off64_t);
    static ssize_t Read(int fd, void *buffer, size_t size, off64_t offset)
    {
        const ssize_t got = SystemCallStandIn<Pread>::Original()(fd, buffer, size, offset);
        if (left_ > 0 && NameOf(fd) == path_) {
            --left_;
            const timespec times[2] = {{1700000000 + left_, 0}, {1700000000 + left_, 0}};
            ::utimensat(AT_FDCWD, path_.constData(), times, 0);
        }
        return got;
    }
    static inline QByteArray path_;
    static inline int left_ = 0;
    const SystemCallStandIn<Pread> standIn_{"pread64", &Read};
};

// A damaged survey that another program keeps writing (its times change all the while) is read
// through a few times, as one copied over might be, and then told: neither an entry, nor a start
// taking a log over, nor the main window's watch, nor an analysis's reading goes on for as long as
// the other program writes; nor does an analysis of a sound survey that keeps being written.
TEST_F(SurveyFile, ASurveyThatKeepsBeingWrittenIsToldAfterAFewReadsThrough)
{
    const QString path = SurveyDatabasePath();
    const auto analysisReading = [&] {
        try {
            OpenSurveyDatabase();
            CheckSurveyDatabase({});
        } catch (const StoreError &error) {
            return error.text();
        } catch (const platform::dao::Error &error) {
            return error.message();
        }
        return QString();
    };
    const struct
    {
        const char *name;
        std::function<void()> make;
        std::function<QString()> work;
        const char *says = "read as damaged each of the 3 times Kestrova read it through";
    } cases[] = {
        {"an entry", [&] { MakeDamagedStore(path, 3000, 600); }, [&] { return StartAndStore(); }},
        {"a start taking a log over",
         [&] {
             MakeLogSurvey(path, ToolsPages);
             DamageMiddlePage(path, 600);
         },
         [&] { return RefusedStart(); }},
        {"the main window's watch", [&] { MakeDamagedStore(path, 3000, 600); },
         [&] {
             try {
                 OpenSurveyDatabase();
                 // As the main window's watch does, tick by tick.
                 StartSurveyCheck();
                 for (;;) {
                     while (!SurveyCheckEnded())
                         std::this_thread::sleep_for(std::chrono::milliseconds(5));
                     if (RequireIntactSurvey())
                         break;
                 }
             } catch (const StoreError &error) {
                 return error.text();
             }
             return QString();
         }},
        {"an analysis's reading", [&] { MakeDamagedStore(path, 3000, 600); }, analysisReading},
        {"an analysis's reading of a sound survey", [&] { MakeStore(path, 3000); }, analysisReading,
         "was written by another program each of the 3 times Kestrova read it through"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Afresh();
        c.make();
        QString said;
        {
            // Far more reads than a few tries make.
            const TimesChangingAtEveryRead other(QFileInfo(path).canonicalFilePath(), 3000);
            said = c.work();
            EXPECT_TRUE(TimesChangingAtEveryRead::Left()) << "it went on for as long as the file was written";
        }
        EXPECT_TRUE(said.contains(c.says)) << said.toStdString();
    }
}

// A file that is not empty at the log's name, but that the engine does not read as a log, would
// have a log written over it and be removed with the switch: the start is refused, naming it, and
// leaves every file as it was.
TEST_F(SurveyFile, AFileAtTheLogsNameThatTheEngineReadsAsNoLogIsLeftAsItIs)
{
    const QString path = SurveyDatabasePath();
    const auto put = [](const QString &name, const QByteArray &bytes) {
        QFile file(name);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    };
    const struct
    {
        const char *name;
        std::function<void()> make;
    } cases[] = {
        {"a tool's log whose header's checksum went bad",
         [&] {
             MakeLogSurvey(path, ToolsPages);
             QFile log(path + "-wal");
             ASSERT_TRUE(log.open(QIODevice::ReadWrite));
             ASSERT_TRUE(log.seek(24));
             char byte = 0;
             ASSERT_TRUE(log.getChar(&byte));
             ASSERT_TRUE(log.seek(24));
             ASSERT_TRUE(log.putChar(static_cast<char>(byte ^ 0x55)));
         }},
        {"a text put at the log's name",
         [&] {
             MakeStore(path, 5);
             ASSERT_TRUE(put(path + "-wal", QByteArray("Sales figures, please keep\n").repeated(200)));
         }},
        {"a file too short for a log's header",
         [&] {
             MakeStore(path, 5);
             ASSERT_TRUE(put(path + "-wal", QByteArray(10, 'x')));
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Afresh();
        c.make();
        if (HasFatalFailure())
            return;
        const std::vector<std::string> before = Digests(folder.path(), path);
        const QString said = RefusedStart();
        EXPECT_TRUE(said.contains(QDir::toNativeSeparators(QFileInfo(path).canonicalFilePath() + "-wal")) &&
                    said.contains("does not read as a log"))
            << said.toStdString();
        EXPECT_EQ(Digests(folder.path(), path), before);
    }
}

// Another program's log beside a survey of Kestrova's whose header names a log, holding that
// program's first page: the survey read with it is another program's. The start says so, and that
// the survey reads as sound on its own, naming the log and its index, with advice for either way;
// every file stays as it was, and once the log and its index are moved away, the survey opens with
// its entries.
TEST_F(SurveyFile, AnotherFilesLogBesideASurveyIsToldAsReadOnlyWithIt)
{
    const QString path = SurveyDatabasePath();
    const QString other = folder.filePath("sales.mdb");
    MakeLogSurveyOf(other, "PRAGMA application_id=12345; CREATE TABLE Sales (Day TEXT, Amount INTEGER);"
                           "INSERT INTO Sales VALUES ('2026-12-01', 5);");
    MakeStore(path, 5);
    const std::vector<int> codes = Codes(path);
    NameALogInTheHeader(path);
    ASSERT_TRUE(QFile::copy(other + "-wal", path + "-wal"));
    ASSERT_TRUE(QFile::copy(other + "-shm", path + "-shm"));
    for (const QString &name : {other, other + "-wal", other + "-shm"})
        QFile::remove(name);
    const std::vector<std::string> before = Digests(folder.path(), path);
    const QString said = RefusedStart();
    const QString file = QDir::toNativeSeparators(QFileInfo(path).canonicalFilePath());
    EXPECT_TRUE(said.contains("belongs to another program") &&
                said.contains("So " + file + " reads with the write-ahead log beside it, " + file + "-wal") &&
                said.contains("read on its own, " + file + " is sound") && said.contains(file + "-shm"))
        << said.toStdString();
    EXPECT_EQ(Digests(folder.path(), path), before);
    ASSERT_TRUE(QFile::rename(path + "-wal", folder.filePath("kept-wal")));
    ASSERT_TRUE(QFile::rename(path + "-shm", folder.filePath("kept-shm")));
    ExpectOpensSoundWith(codes);
}

// The engine reads a file with a log by its header's read version alone: another program's file
// whose read version alone names a log is held alone before it is first read, and its refusal
// leaves the log's index beside it byte for byte as it was.
TEST_F(SurveyFile, AHeaderWhoseReadVersionAloneNamesALogLeavesTheIndexAsItWas)
{
    const QString path = SurveyDatabasePath();
    ExecInFile(path, "PRAGMA application_id=12345; CREATE TABLE Sales (Day TEXT, Amount INTEGER);");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.seek(19));
        ASSERT_TRUE(file.putChar('\x02'));
    }
    {
        QFile index(path + "-shm");
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        ASSERT_EQ(index.write(QByteArray(32768, 'i')), 32768);
    }
    const std::vector<std::string> before = Digests(folder.path(), path);
    const QString said = RefusedStart();
    EXPECT_TRUE(said.contains("belongs to another program")) << said.toStdString();
    EXPECT_EQ(Digests(folder.path(), path), before);
}

// A file beside the survey that the clerk's account may not use is told by its name and the want of
// permission, not as a failing disk or as the folder's permission: the journal of a change cut
// short that it may not read, a log that it may not write.
TEST_F(SurveyFile, AFileBesideTheSurveyThatTheClerkMayNotUseIsToldByItsName)
{
    const QString path = SurveyDatabasePath();
    const struct
    {
        const char *name;
        const char *suffix;
        std::function<void()> make;
        mode_t mode;
        const char *says;
    } cases[] = {
        {"a journal it may not read", "-journal",
         [&] {
             MakeStore(path, 3000);
             const QString left = InChild([&] {
                 sqlite3 *db = nullptr;
                 sqlite3_open(QFile::encodeName(path).constData(), &db);
                 sqlite3_exec(db, "PRAGMA cache_size=1; BEGIN; UPDATE Survey SET Code = Code + 1;", nullptr,
                              nullptr, nullptr);
                 return QString::number(QFileInfo(path + "-journal").size());
             });
             ASSERT_GT(left.toLongLong(), 0);
         },
         0, "no permission to read"},
        {"a log it may not write", "-wal", [&] { MakeLogSurvey(path, ToolsPages); }, 0444,
         "no permission to write"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ::chmod(QFile::encodeName(folder.path()).constData(), 0700);
        Afresh();
        c.make();
        if (HasFatalFailure())
            return;
        const QString beside = path + c.suffix;
        ASSERT_EQ(::chmod(QFile::encodeName(beside).constData(), c.mode), 0);
        if (QFile::exists(path + "-shm")) {
            ASSERT_EQ(::chmod(QFile::encodeName(path + "-shm").constData(), 0666), 0);
        }
        Permit(0777, 0666, true);
        const QString said = InChild(
            [] {
                try {
                    OpenSurveyDatabase();
                } catch (const StoreError &error) {
                    return error.text();
                }
                CloseSurveyStore();
                return QString("opened");
            },
            true);
        EXPECT_TRUE(said.contains(c.says) &&
                    said.contains(QDir::toNativeSeparators(QFileInfo(path).canonicalFilePath() + c.suffix)))
            << said.toStdString();
        EXPECT_FALSE(said.contains("disk")) << said.toStdString();
        ::chmod(QFile::encodeName(beside).constData(), 0644);
    }
}

// A second name of a file (a hard link) where the engine keeps its journal, its log or the log's
// index beside the survey: of the survey itself, or of a file in another folder. The engine would
// write its journal or its log into that file, or remove it with the log. The start is refused
// before anything is written, naming it; the survey and the other file stay byte for byte as they
// were, and once the second name is gone, the survey opens with every entry.
TEST_F(SurveyFile, ASecondNameOfAFileBesideTheSurveyRefusesTheStartBeforeAnythingIsWritten)
{
    const QString path = SurveyDatabasePath();
    ASSERT_TRUE(QDir(folder.path()).mkdir("elsewhere"));
    const QString outside = folder.filePath("elsewhere/notes.mdb");
    for (const bool keptWithALog : {false, true})
        for (const char *suffix : {"-journal", "-wal", "-shm"})
            for (const bool ofTheSurvey : {true, false}) {
                // A log is not replaced by a second name: a survey kept with a log has its own.
                if (keptWithALog && QString(suffix) == "-wal")
                    continue;
                SCOPED_TRACE(
                    std::string(keptWithALog ? "a survey kept with a log" : "a survey kept with a journal") +
                    ", at " + suffix + " a second name of " + (ofTheSurvey ? "the survey" : "another file"));
                Afresh();
                QFile::remove(outside);
                if (keptWithALog)
                    MakeLogSurvey(path, ToolsPages);
                else
                    MakeStore(path, 5);
                MakeStore(outside, 7);
                const std::string expected = AsTheToolSeesItWith(path, {"800"});
                const QString name = path + suffix;
                QFile::remove(name);
                ASSERT_EQ(::link(QFile::encodeName(ofTheSurvey ? path : outside).constData(),
                                 QFile::encodeName(name).constData()),
                          0);
                const std::vector<std::string> before = Digests(folder.path(), path);
                const QByteArray outsideBefore = Contents(outside);
                const QString said = RefusedStart();
                EXPECT_TRUE(said.contains(QDir::toNativeSeparators(QFileInfo(name).absoluteFilePath())) &&
                            said.contains(ofTheSurvey ? "a second name of the survey itself"
                                                      : "a second name of another file"))
                    << said.toStdString();
                EXPECT_EQ(Digests(folder.path(), path), before);
                EXPECT_EQ(Contents(outside), outsideBefore);
                ASSERT_TRUE(QFile::remove(name));
                messages.clear();
                EXPECT_EQ(StartAndStore(), QString());
                EXPECT_EQ(AsItIs(path), expected);
                EXPECT_EQ(QueryFile(path, "PRAGMA integrity_check"), Sound);
            }
}

// Another file renamed over the log as the start's engine first writes into it: the engine writes
// the whole of the log it has open into the survey, and removes only that log, never the file put
// at its name, which stays as it was; the start is refused, telling so (also where the journal's
// sync fails as the switch ends). Once that file is moved away, the survey opens with every row the
// log held.
TEST_F(SurveyFile, TheSwitchRemovesOnlyTheLogItWroteThrough)
{
    const QString path = SurveyDatabasePath();
    const QString other = folder.filePath("other");
    for (const bool journalSyncFails : {false, true}) {
        SCOPED_TRACE(journalSyncFails ? "the journal's sync failing" : "every write and sync going well");
        Afresh();
        QFile::remove(other);
        // Kestrova's: the start writes its mark into the log first.
        MakeLogSurvey(path, Ours);
        const QString file = QFileInfo(path).canonicalFilePath();
        const std::string held = AsTheToolSeesItWith(path, {"800"});
        const QByteArray put(300 * 1024, 'x');
        {
            QFile made(other);
            ASSERT_TRUE(made.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(made.write(put), put.size());
        }
        bool renamed = false;
        QString said;
        {
            const EngineWrites renaming([&](const QString &written) {
                if (written == file + "-wal" && !renamed)
                    renamed = ::rename(QFile::encodeName(other).constData(),
                                       QFile::encodeName(path + "-wal").constData()) == 0;
            });
            const EngineSyncs failing([&](const QString &synced) {
                if (journalSyncFails && synced == file + "-journal")
                    EngineSyncs::FailThisSync();
            });
            said = RefusedStart();
        }
        ASSERT_TRUE(renamed);
        EXPECT_EQ(Contents(path + "-wal"), put);
        // Told as the refusal, or with the disk's failure.
        EXPECT_TRUE(journalSyncFails
                        ? said.contains("The disk that holds") &&
                              said.contains("Another file was put at the name of the write-ahead log")
                        : said.contains("Kestrova has written the write-ahead log beside " +
                                        QDir::toNativeSeparators(file) +
                                        " into the file, but another file "
                                        "was put at the log's name"))
            << said.toStdString();
        ASSERT_TRUE(QFile::rename(path + "-wal", other));
        messages.clear();
        EXPECT_EQ(StartAndStore(), QString());
        EXPECT_EQ(AsItIs(path), held);
        EXPECT_EQ(Listing(folder.path()), (QStringList{"other", "PostCodes.mdb"}));
    }
}

// A log that the clerk's account may write but not remove: another account's, mode 0666, in a
// shared folder with the sticky bit. The switch would write the log into the survey and then fail
// to remove it, at every start. The start looks first: it is refused before anything is written,
// naming the log, its owner and what to do, and leaves every file byte for byte as it was.
TEST_F(SurveyFile, ALogTheClerkMayNotRemoveRefusesTheStartBeforeAnythingIsWritten)
{
    if (geteuid() != 0 || !NobodyReachesFolder())
        GTEST_SKIP() << "needs another account than the test's, which only the administrator can act as";
    const QString path = SurveyDatabasePath();
    MakeLogSurvey(path, ToolsPages);
    for (const QString &beside : {path + "-wal", path + "-shm"})
        ASSERT_EQ(::chmod(QFile::encodeName(beside).constData(), 0666), 0);
    Permit(01777, 0666, true);
    const std::vector<std::string> before = Digests(folder.path(), path);
    const QString said = InChild(
        [] {
            try {
                OpenSurveyDatabase();
            } catch (const StoreError &error) {
                return error.text();
            }
            return QString("opened");
        },
        true);
    const QString log = QDir::toNativeSeparators(QFileInfo(path).canonicalFilePath() + "-wal");
    EXPECT_TRUE(said.contains("Beside") && said.contains(log + ", which belongs to the account root") &&
                said.contains("may not remove it") &&
                said.contains("Start Kestrova once from the account root"))
        << said.toStdString();
    EXPECT_EQ(Digests(folder.path(), path), before);
}

// A file at the journal's name that the engine would take for the journal of a change cut short
// (its first byte is not 0) but does not read as a journal: the engine would remove it, finding
// nothing to play. The start is refused, naming it, and leaves every file as it was. A journal whose
// header was cleared as its write ended is the engine's, and the start goes on beside it.
TEST_F(SurveyFile, AFileAtTheJournalsNameThatTheEngineReadsAsNoJournalIsLeftAsItIs)
{
    const QString path = SurveyDatabasePath();
    const struct
    {
        const char *name;
        std::function<QByteArray()> bytes;
        bool refused;
    } cases[] = {
        {"8 KiB of text", [] { return QByteArray(8192, 't'); }, true},
        {"a copy of the survey", [&] { return Contents(path); }, true},
        {"a single byte", [] { return QByteArray("x"); }, true},
        {"a journal whose header was cleared", [] { return QByteArray(28, '\0') + QByteArray(4068, 'j'); },
         false},
        {"an empty file", [] { return QByteArray(); }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Afresh();
        MakeStore(path, 5);
        const std::vector<int> codes = Codes(path);
        {
            QFile journal(path + "-journal");
            const QByteArray bytes = c.bytes();
            ASSERT_TRUE(journal.open(QIODevice::WriteOnly) && journal.write(bytes) == bytes.size());
        }
        const std::vector<std::string> before = Digests(folder.path(), path);
        if (!c.refused) {
            ExpectRecoveredByItself(codes);
            continue;
        }
        const QString said = RefusedStart();
        const QString journal = QDir::toNativeSeparators(QFileInfo(path).canonicalFilePath() + "-journal");
        EXPECT_TRUE(
            said.contains(journal + ", and a file that the database engine does not read as a journal") &&
            said.contains("move or rename it, then try again"))
            << said.toStdString();
        EXPECT_EQ(Digests(folder.path(), path), before);
    }
}

// A survey found damaged by the check after the start is told with what stands beside it, which
// goes with it: an empty log and a log's index that the engine, keeping the survey with a journal,
// leaves as they are. Moved together with the survey, they leave nothing behind that would refuse
// the next start.
TEST_F(SurveyFile, ASurveyFoundDamagedAfterTheStartIsToldWithWhatStandsBesideIt)
{
    const QString path = SurveyDatabasePath();
    MakeDamagedStore(path, 3000, 600);
    for (const QString &name : {path + "-wal", path + "-shm"}) {
        QFile beside(name);
        ASSERT_TRUE(beside.open(QIODevice::WriteOnly));
    }
    const QString said = StartAndStore();
    const QString file = QFileInfo(path).canonicalFilePath();
    EXPECT_TRUE(said.contains("is damaged") &&
                said.contains(QDir::toNativeSeparators(file + "-wal") + " (its write-ahead log, empty)") &&
                said.contains(QDir::toNativeSeparators(file + "-shm") + " (its write-ahead log's index)") &&
                said.contains("move them together with the file"))
        << said.toStdString();
}

// A log in a format of the log's that the engine does not read, its header whole: the engine's first
// read of the survey would fail on it. The start is refused before that read, telling the log as one
// the engine cannot read, never as a want of permission, and leaves every file as it was.
TEST_F(SurveyFile, ALogInAFormatTheEngineDoesNotReadIsToldAsSuch)
{
    const QString path = SurveyDatabasePath();
    for (const bool headerNamesALog : {false, true}) {
        SCOPED_TRACE(headerNamesALog ? "beside a header that names a log"
                                     : "beside a header that names a journal");
        Afresh();
        MakeStore(path, 5);
        const QByteArray second = Contents(path).mid(4096, 4096);
        if (headerNamesALog)
            NameALogInTheHeader(path);
        const auto pages = static_cast<quint32>(QFileInfo(path).size() / 4096);
        {
            QFile log(path + "-wal");
            const QByteArray bytes = LogOf(4096, {{2, second, pages}}, 3007001);
            ASSERT_TRUE(log.open(QIODevice::WriteOnly) && log.write(bytes) == bytes.size());
        }
        const std::vector<std::string> before = Digests(folder.path(), path);
        const QString said = RefusedStart();
        EXPECT_TRUE(
            said.contains("in a format (3007001) that this version of the database engine cannot read"))
            << said.toStdString();
        EXPECT_FALSE(said.contains("permission")) << said.toStdString();
        EXPECT_EQ(Digests(folder.path(), path), before);
    }
}

// Whether the file at that name was opened while work ran, as the system tells it.
bool OpenedWhile(const QByteArray &name, const std::function<void()> &work)
{
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0 || ::inotify_add_watch(watch, name.constData(), IN_OPEN) < 0) {
        ADD_FAILURE() << "cannot watch " << name.constData();
        return true;
    }
    work();
    alignas(inotify_event) char events[4096];
    const ssize_t got = ::read(watch, events, sizeof events);
    ::close(watch);
    return got > 0;
}

// What the program reads or writes beside the survey is opened only as a regular file: a pipe at
// its name is never opened (opening it would let a program waiting to write into it go on); a pipe
// put there between the look and the opening is not waited for, and a link to a pipe put there is
// not followed.
TEST_F(SurveyFile, AFileBesideTheSurveyIsOpenedOnlyAsTheRegularFileLookedAt)
{
    const QString path = SurveyDatabasePath();
    MakeStore(path, 3);
    const QByteArray log = QFile::encodeName(QFileInfo(path).canonicalFilePath() + "-wal");
    const QByteArray pipe = QFile::encodeName(folder.filePath("pipe"));
    const QByteArray link = QFile::encodeName(folder.filePath("link"));
    ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0);
    ASSERT_EQ(::symlink(pipe.constData(), link.constData()), 0);
    const auto openLog = [&] {
        const int fd = platform::dao::OpenBeside(log, O_RDONLY);
        const QString said = fd < 0 ? "refused" : "opened";
        if (fd >= 0)
            ::close(fd);
        return said;
    };
    {
        SCOPED_TRACE("a pipe at the log's name");
        ASSERT_EQ(::link(pipe.constData(), log.constData()), 0);
        QString said;
        EXPECT_FALSE(OpenedWhile(pipe, [&] { said = InChild(openLog); }));
        EXPECT_EQ(said, "refused");
        ::unlink(log.constData());
    }
    const struct
    {
        const char *name;
        const QByteArray &swapped;
    } swaps[] = {{"a pipe put at the log's name after the look", pipe},
                 {"a link to a pipe put at the log's name after the look", link}};
    for (const auto &swap : swaps) {
        SCOPED_TRACE(swap.name);
        {
            QFile regular(QFile::decodeName(log));
            ASSERT_TRUE(regular.open(QIODevice::WriteOnly) && regular.write("log") == 3);
        }
        const QByteArray moved = swap.swapped + ".moved";
        ASSERT_EQ(::link(swap.swapped.constData(), moved.constData()), 0);
        QString said;
        const bool opened = OpenedWhile(pipe, [&] {
            // Far longer than the opening takes on any machine: an opening that waits never ends.
            said = InChild(
                [&] {
                    const AfterTheLook swapping(log, [&] { ::rename(moved.constData(), log.constData()); });
                    return openLog();
                },
                false, 10);
        });
        EXPECT_EQ(said, "refused");
        // The pipe itself, put at the name, is opened without waiting, and found no regular file.
        if (&swap.swapped == &link) {
            EXPECT_FALSE(opened);
        }
        ::unlink(log.constData());
    }
}

} // namespace
