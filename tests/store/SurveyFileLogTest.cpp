// A survey that another tool keeps with a write-ahead log, taken over by the program's start: the
// start writes the log into the file and goes on with a journal. Ended at any moment of that switch
// or of the entry after it, by the program's end or a power cut, the survey loses nothing; a start
// that refuses such a file leaves the file, the log and its index as they were.
#include "LogSurveys.h"
#include "PowerCuts.h"

#include <QtEndian>

#include <algorithm>
#include <limits>
#include <numeric>
#include <set>

namespace {

// A survey of the kind given taken over by a start, and an entry stored after it: the work that a
// kill or a power cut ends at one of its syncs.
class LogTakeOver : public SurveyFile, public ::testing::WithParamInterface<LogSurvey>
{
protected:
    void SetUp() override
    {
        SurveyFile::SetUp();
        ASSERT_NO_FATAL_FAILURE(MakeAfresh());
        withoutEntry_ = AsTheToolSeesItWith(SurveyDatabasePath(), {"800"});
        withEntry_ = AsTheToolSeesItWith(SurveyDatabasePath(), {"9999", "800"});
        // The syncs of the work, and how many of them, the first, are the switch's.
        QStringList seen =
            InChild([] {
                QStringList files;
                const EngineSyncs syncs([&](const QString &file) { files << QFileInfo(file).fileName(); });
                OpenSurveyDatabase();
                const qsizetype switchs = files.size();
                StoreSurveyEntry(QStringLiteral("9999"));
                return QString::number(switchs) + ' ' + files.join(' ');
            }).split(' ');
        syncsOfTheSwitch_ = static_cast<int>(seen.takeFirst().toInt());
        syncs_ = seen;
        ASSERT_GT(syncs_.size(), 2) << syncs_.join(' ').toStdString();
        ASSERT_GT(syncsOfTheSwitch_, 0) << syncs_.join(' ').toStdString();
        ASSERT_LT(syncsOfTheSwitch_, syncs_.size()) << syncs_.join(' ').toStdString();
    }

    // The survey made afresh, nothing told yet.
    void MakeAfresh()
    {
        CloseSurveyStore();
        messages.clear();
        MakeLogSurvey(SurveyDatabasePath(), GetParam());
    }
    static void TakeOverAndStore()
    {
        OpenSurveyDatabase();
        StoreSurveyEntry(QStringLiteral("9999"));
    }
    // The syncs of that work, by the names of the files synced; the first of them the switch's.
    const QStringList &Syncs() const { return syncs_; }
    int SyncsOfTheSwitch() const { return syncsOfTheSwitch_; }

    // The next start tells nothing: the survey is sound, and holds every row and table of the
    // tool's, its log's too, and takes the next entry. (The entry the work was ended in, never
    // confirmed, is there where its write had ended.)
    void ExpectTakenOverByTheNextStart()
    {
        EXPECT_EQ(StartAndStore(), QString());
        EXPECT_EQ(QueryFile(SurveyDatabasePath(), "PRAGMA integrity_check"), Sound);
        const std::string held = AsItIs(SurveyDatabasePath());
        EXPECT_TRUE(held == withoutEntry_ || held == withEntry_) << held;
    }

    // The work ended by the program's end just before each of its syncs, or just after each of its
    // writes, of any file, in the part of them given; the next start takes the survey over after
    // each.
    void ExpectTakenOverAfterEveryKill(bool afterWrites, Part part)
    {
        const int count = !afterWrites ? static_cast<int>(Syncs().size())
                                       : InChild([] {
                                             int seen = 0;
                                             const EngineWrites counting([](const QString &) {},
                                                                         [&](const QString &) { ++seen; });
                                             TakeOverAndStore();
                                             return QString::number(seen);
                                         }).toInt();
        ASSERT_GT(count, 2);
        const auto [from, to] = PointsOf(count, part);
        for (int at = from + 1; at <= to; ++at) {
            SCOPED_TRACE((afterWrites ? "killed just after write " : "killed just before sync ") +
                         std::to_string(at) + " of " +
                         (afterWrites ? std::to_string(count) : Syncs().join(' ').toStdString()));
            ASSERT_NO_FATAL_FAILURE(MakeAfresh());
            const QString ended = InChild([&] {
                int seen = 0;
                const auto kill = [&] {
                    if (++seen == at)
                        _exit(0);
                };
                const EngineSyncs killingAtSyncs([&](const QString &) {
                    if (!afterWrites)
                        kill();
                });
                const EngineWrites killingAfterWrites([](const QString &) {},
                                                      [&](const QString &) {
                                                          if (afterWrites)
                                                              kill();
                                                      });
                TakeOverAndStore();
                return QStringLiteral("not ended");
            });
            ASSERT_EQ(ended, QString());
            ExpectTakenOverByTheNextStart();
            if (HasFailure())
                return;
        }
    }

    // The power goes just before any one of the syncs of the work from the first given to the last,
    // of any file, and takes what the system had not put on the disk of the survey file's writes
    // since its last sync, in every way of WaysToLose, with what it held of the journal's and the
    // log's writes (othersLost false), or none of that (true), as given; the next start takes the
    // survey over after each. Of the cuts, each a sync and a way, taken in that order, only the
    // part given is tried (the way a sync's part begins and ends counted by a run of the work
    // beforehand); each part still comes while the system holds writes.
    void ExpectTakenOverAfterEveryPowerCut(int first, int last, std::initializer_list<bool> othersWays,
                                           Part ofTheCuts = {0, 1})
    {
        const QString path = SurveyDatabasePath();
        const QString keptAt = folder.filePath("cached-writes");
        const QString file = QFileInfo(path).canonicalFilePath();
        const QStringList files{file, file + "-journal", file + "-wal"};
        std::vector<int> waysAt;
        if (ofTheCuts.of > 1) {
            ASSERT_NO_FATAL_FAILURE(waysAt = WaysAtTheSyncs(first, last, files));
        }
        const auto [firstCut, nextCut] =
            PointsOf(std::accumulate(waysAt.begin(), waysAt.end(), 0), ofTheCuts);
        int cutsBefore = 0;
        // The cuts tried that came while the cache held writes: of the survey file, or, where only
        // the other files' writes are lost, of those.
        const bool othersLostOnly =
            std::find(othersWays.begin(), othersWays.end(), false) == othersWays.end();
        int cutsInUnsyncedWrites = 0;
        for (int at = first; at <= last; ++at) {
            // The ways of this sync that the part takes; all of them where the part is the whole.
            int fromWay = 0;
            int toWay = std::numeric_limits<int>::max();
            if (!waysAt.empty()) {
                const int here = waysAt[at - first];
                fromWay = std::clamp(firstCut - cutsBefore, 0, here);
                toWay = std::clamp(nextCut - cutsBefore, 0, here);
                cutsBefore += here;
                if (fromWay == toWay)
                    continue;
            }
            ASSERT_NO_FATAL_FAILURE(MakeAfresh());
            const QString ended = InChild([&] {
                const CachedWrites cache(files);
                const EngineWrites writes([](const QString &written) { CachedWrites::Before(written); },
                                          [](const QString &written) { CachedWrites::After(written); });
                int seen = 0;
                const EngineSyncs cutting([&](const QString &synced) {
                    if (++seen == at)
                        _exit(CachedWrites::Save(keptAt) ? 0 : 4);
                    CachedWrites::Synced(synced);
                });
                TakeOverAndStore();
                return QStringLiteral("not ended");
            });
            ASSERT_EQ(ended, QString());
            const std::vector<CachedWrites::Write> cached = CachedWrites::Load(keptAt);
            // The files as the process left them, and the writes the cache held for each.
            std::vector<std::pair<QString, QByteArray>> left;
            std::vector<std::vector<CachedWrites::Write>> heldFor;
            for (const QString &name : files) {
                if (!QFile::exists(name))
                    continue;
                left.emplace_back(name, Contents(name));
                heldFor.emplace_back();
                std::copy_if(cached.begin(), cached.end(), std::back_inserter(heldFor.back()),
                             [&name](const CachedWrites::Write &write) { return write.file == name; });
            }
            const QByteArray shm = QFile::exists(path + "-shm") ? Contents(path + "-shm") : QByteArray();
            const bool shmLeft = QFile::exists(path + "-shm");
            // Where the cache held nothing of the other files, the cut took nothing of them: their
            // writes lost are their writes kept, which are tried where those are.
            const bool othersHeldNothing = std::all_of(heldFor.begin() + 1, heldFor.end(),
                                                       [](const auto &writes) { return writes.empty(); });
            bool tried = false;
            const auto ways = WaysToLose(heldFor.front());
            if (!waysAt.empty()) {
                ASSERT_EQ(static_cast<int>(ways.size()), waysAt[at - first])
                    << "the cut at sync " << at << " found other writes than the run that counted the ways";
            }
            toWay = std::min(toWay, static_cast<int>(ways.size()));
            for (int w = fromWay; w < toWay; ++w) {
                const auto &[way, kept] = ways[w];
                for (const bool othersLost : othersWays) {
                    if (othersLost && othersHeldNothing)
                        continue;
                    tried = true;
                    SCOPED_TRACE("the power cut at sync " + std::to_string(at) + " of " +
                                 Syncs().join(' ').toStdString() + ", the survey file's writes: " + way +
                                 (othersLost ? "; the other files' lost" : ""));
                    CloseSurveyStore();
                    messages.clear();
                    for (std::size_t f = 0; f < left.size(); ++f) {
                        const std::vector<CachedWrites::Write> &held = heldFor[f];
                        std::vector<Kept> keep(held.size());
                        for (std::size_t i = 0; i < held.size(); ++i)
                            keep[i] = f == 0       ? kept[i]
                                      : othersLost ? Kept{}
                                                   : Kept{0, held[i].written.size()};
                        QFile out(left[f].first);
                        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
                        const QByteArray bytes = AfterAPowerCut(left[f].second, held, keep);
                        ASSERT_EQ(out.write(bytes), bytes.size());
                    }
                    if (shmLeft) {
                        QFile out(path + "-shm");
                        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
                        ASSERT_EQ(out.write(shm), shm.size());
                    }
                    ExpectTakenOverByTheNextStart();
                    if (HasFailure())
                        return;
                    // Only the files of the survey's power cut are put back for the next way.
                    for (const QString &name : files)
                        if (std::none_of(left.begin(), left.end(),
                                         [&name](const auto &was) { return was.first == name; }))
                            QFile::remove(name);
                    if (!shmLeft)
                        QFile::remove(path + "-shm");
                }
            }
            if (tried && (othersLostOnly || !heldFor.front().empty()))
                ++cutsInUnsyncedWrites;
        }
        EXPECT_GE(cutsInUnsyncedWrites, 1)
            << (othersLostOnly ? "no power cut came while the other files' writes were unsynced"
                               : "no power cut came while the survey file's writes were unsynced");
    }

    // How many ways a power cut may take the survey file's writes (WaysToLose) at each of the
    // work's syncs from first to last: the work run once, what the system holds of the files kept
    // at each of those syncs.
    std::vector<int> WaysAtTheSyncs(int first, int last, const QStringList &files)
    {
        const QString keptAt = folder.filePath("cached-writes-at-");
        MakeAfresh();
        const QString ran = InChild([&] {
            const CachedWrites cache(files);
            const EngineWrites writes([](const QString &written) { CachedWrites::Before(written); },
                                      [](const QString &written) { CachedWrites::After(written); });
            int seen = 0;
            bool kept = true;
            const EngineSyncs syncs([&](const QString &synced) {
                if (++seen >= first && seen <= last)
                    kept = CachedWrites::Save(keptAt + QString::number(seen)) && kept;
                CachedWrites::Synced(synced);
            });
            TakeOverAndStore();
            return QString(kept ? "kept" : "not kept");
        });
        EXPECT_EQ(ran, "kept");
        std::vector<int> ways;
        for (int at = first; at <= last; ++at) {
            std::vector<CachedWrites::Write> held = CachedWrites::Load(keptAt + QString::number(at));
            std::erase_if(held,
                          [&](const CachedWrites::Write &write) { return write.file != files.front(); });
            ways.push_back(static_cast<int>(WaysToLose(held).size()));
            QFile::remove(keptAt + QString::number(at));
        }
        return ways;
    }

private:
    std::string withoutEntry_;
    std::string withEntry_;
    QStringList syncs_;
    int syncsOfTheSwitch_ = 0;
};

// The program is ended just before any one of the syncs of the work, of any file; the next start
// takes the survey over. The first half of the syncs and the second are cases of their own, run
// apart.
TEST_P(LogTakeOver, AKillAtAnySyncInTheFirstHalfOfTheSwitchOrTheEntryAfterItLosesNothing)
{
    ExpectTakenOverAfterEveryKill(false, FirstHalf);
}

TEST_P(LogTakeOver, AKillAtAnySyncInTheSecondHalfOfTheSwitchOrTheEntryAfterItLosesNothing)
{
    ExpectTakenOverAfterEveryKill(false, SecondHalf);
}

// The program is ended just after any one of the writes of the work, of any file (the log, the
// survey, its journal); the next start takes the survey over. The first half of the writes and the
// second are cases of their own, run apart.
TEST_P(LogTakeOver, AKillAfterAnyWriteInTheFirstHalfOfTheSwitchOrTheEntryAfterItLosesNothing)
{
    ExpectTakenOverAfterEveryKill(true, FirstHalf);
}

TEST_P(LogTakeOver, AKillAfterAnyWriteInTheSecondHalfOfTheSwitchOrTheEntryAfterItLosesNothing)
{
    ExpectTakenOverAfterEveryKill(true, SecondHalf);
}

// The power goes just before any one of the syncs of the switch, or of the entry stored after it,
// and takes what the system had not put on the disk; the next start takes the survey over. The
// switch's syncs with the other files' writes kept (each quarter of those cuts, a cut being a
// sync and one of the ways it may take the survey file's writes, in their order), the same with
// them lost, and the entry's syncs are cases of their own, run apart.
TEST_P(LogTakeOver, APowerCutAtAnySyncOfTheSwitchInTheFirstQuarterOfItsCutsLosesNothing)
{
    ExpectTakenOverAfterEveryPowerCut(1, SyncsOfTheSwitch(), {false}, {0, 4});
}

TEST_P(LogTakeOver, APowerCutAtAnySyncOfTheSwitchInTheSecondQuarterOfItsCutsLosesNothing)
{
    ExpectTakenOverAfterEveryPowerCut(1, SyncsOfTheSwitch(), {false}, {1, 4});
}

TEST_P(LogTakeOver, APowerCutAtAnySyncOfTheSwitchInTheThirdQuarterOfItsCutsLosesNothing)
{
    ExpectTakenOverAfterEveryPowerCut(1, SyncsOfTheSwitch(), {false}, {2, 4});
}

TEST_P(LogTakeOver, APowerCutAtAnySyncOfTheSwitchInTheLastQuarterOfItsCutsLosesNothing)
{
    ExpectTakenOverAfterEveryPowerCut(1, SyncsOfTheSwitch(), {false}, {3, 4});
}

TEST_P(LogTakeOver, APowerCutAtAnySyncOfTheSwitchTakingTheJournalsAndTheLogsWritesLosesNothing)
{
    ExpectTakenOverAfterEveryPowerCut(1, SyncsOfTheSwitch(), {true});
}

TEST_P(LogTakeOver, APowerCutAtAnySyncOfTheEntryAfterTheSwitchLosesNothing)
{
    ExpectTakenOverAfterEveryPowerCut(SyncsOfTheSwitch() + 1, static_cast<int>(Syncs().size()),
                                      {false, true});
}

// The switch writes the log's pages into the file as they come, its first page too, whatever user
// version the tool gave it, before it syncs the file: it takes nothing back.
TEST_P(LogTakeOver, TheSwitchWritesTheLogsFirstPageBeforeItSyncsTheFile)
{
    const QString path = SurveyDatabasePath();
    ASSERT_NO_FATAL_FAILURE(MakeLogSurvey(path, GetParam()));
    const int pageSize = qFromBigEndian<quint16>(Contents(path).constData() + 16);
    const QStringList seen = WritesAndSyncs(path, pageSize, [] { OpenSurveyDatabase(); });
    const qsizetype firstPage = seen.indexOf("w1"), firstSync = seen.indexOf("s");
    EXPECT_GE(firstPage, 0) << seen.join(' ').toStdString();
    EXPECT_LT(firstPage, firstSync) << seen.join(' ').toStdString();
}

// A file that another tool keeps with a write-ahead log, which the start refuses: the start leaves
// the file, the log and the log's index byte for byte as they were, and makes nothing beside them;
// the message says why.
TEST_F(SurveyFile, ARefusedStartLeavesAFileKeptWithALogAsItWas)
{
    const QString path = SurveyDatabasePath();
    // A tool's survey of 3,000 entries, changed so, then kept with a log that holds a transaction
    // of the tool's.
    const auto survey = [&](const char *more) {
        ExecInFile(path, "PRAGMA user_version=5; CREATE TABLE Survey (Date DATETIME, Code SMALLINT);"
                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                         "INSERT INTO Survey SELECT '2026-12-01 08:00:00', 800 + i % 9000 FROM n;");
        if (*more)
            ExecInFile(path, more);
        ASSERT_NO_FATAL_FAILURE(
            MakeLogSurveyOf(path, "BEGIN; PRAGMA user_version=6; CREATE TABLE Till (Name TEXT); "
                                  "INSERT INTO Till VALUES ('front'); COMMIT;"));
    };
    const auto cutTo = [&](qint64 size) {
        ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), size), 0);
    };
    const struct
    {
        const char *name;
        std::function<void()> make;
        const char *says;
    } cases[] = {
        {"cut short by pages the log does not hold",
         [&] {
             survey("");
             cutTo(4 * 4096);
         },
         "The file holds 4 of the"},
        {"cut part way through a page the log does not hold",
         [&] {
             survey("");
             cutTo(4 * 4096 + 1000);
         },
         "The file ends part way through a page: it was cut short."},
        {"damaged in the middle",
         [&] {
             survey("");
             DamageMiddlePage(path, 600);
         },
         "is damaged"},
        {"another program's, with an application id of its own",
         [&] { survey("PRAGMA application_id=12345;"); }, "The file belongs to another program."},
        {"a survey with a field that Kestrova cannot fill",
         [&] {
             survey("ALTER TABLE Survey ADD COLUMN Till TEXT NOT NULL DEFAULT 'x';"
                    "CREATE TABLE Copy (Date TEXT, Code INTEGER, Till TEXT NOT NULL);"
                    "INSERT INTO Copy SELECT * FROM Survey; DROP TABLE Survey;"
                    "ALTER TABLE Copy RENAME TO Survey;");
         },
         "The field Till of Survey must have a value in every row"},
        {"another program's file, with tables of its own and no survey",
         [&] { survey("ALTER TABLE Survey RENAME TO Sales;"); },
         "The file holds tables of another program and no survey."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CloseSurveyStore();
        for (const QString &name : {path, path + "-journal", path + "-wal", path + "-shm"})
            QFile::remove(name);
        c.make();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(QFile::exists(path + "-wal"));
        ASSERT_TRUE(QFile::exists(path + "-shm"));
        const std::vector<std::string> before = Digests(folder.path(), path);
        const QString said = RefusedStart();
        EXPECT_TRUE(said.contains(c.says)) << said.toStdString();
        EXPECT_TRUE(said.contains("Kestrova has left")) << said.toStdString();
        EXPECT_EQ(Digests(folder.path(), path), before);
    }
}

// A file kept with a log, cut part way through its last page, which the log's one transaction holds
// (the transaction added entries to that page and pages after it). The engine takes the
// transaction up, and with it that page, only where it is whole: its last frame's checksum and
// salts the log's. Whole, the start takes the file over with every entry; with the frame broken,
// the file lacks the page, and the start refuses it, leaving it, the log and its index as they were.
TEST_F(SurveyFile, AFileKeptWithALogIsJudgedByTheTransactionsTheEngineTakesUp)
{
    const QString path = SurveyDatabasePath();
    constexpr qint64 FrameSize = 24 + 4096;
    const struct
    {
        const char *name;
        qint64 at; // the byte of the log's last frame that is changed, or -1
    } cases[] = {
        {"the log whole", -1},
        {"the checksum of the log's last frame broken", 24 + 100},
        {"the salts of the log's last frame another log's", 8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CloseSurveyStore();
        qint64 pages = 0;
        ASSERT_NO_FATAL_FAILURE(MakeSurveyWithPagesInItsLog(path, pages));
        const std::string whole = AsTheToolSeesItWith(path, {});
        if (c.at >= 0) {
            QFile log(path + "-wal");
            ASSERT_TRUE(log.open(QIODevice::ReadWrite));
            ASSERT_TRUE(log.seek(log.size() - FrameSize + c.at));
            char byte = 0;
            ASSERT_TRUE(log.getChar(&byte));
            ASSERT_TRUE(log.seek(log.size() - FrameSize + c.at));
            ASSERT_TRUE(log.putChar(static_cast<char>(byte ^ 0x55)));
        }
        ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), (pages - 1) * 4096 + 1000), 0);
        const std::vector<std::string> before = Digests(folder.path(), path);
        if (c.at < 0) {
            EXPECT_NO_THROW(OpenSurveyDatabase());
            CloseSurveyStore();
            EXPECT_EQ(QueryFile(path, "PRAGMA integrity_check"), Sound);
            EXPECT_EQ(AsItIs(path), whole);
            continue;
        }
        const QString said = RefusedStart();
        EXPECT_TRUE(said.contains("The file ends part way through a page")) << said.toStdString();
        EXPECT_EQ(Digests(folder.path(), path), before);
    }
}

// A file kept with a log whose transaction added pages past the file's end, cut after its first
// pages: the engine reads the pages the log holds from the log, so the file lacks nothing where
// every page past those it keeps whole, up to the length the log gives, is in the log. Cut one page
// shorter, it lacks a page that only the file held, and the start refuses it, leaving the file, the
// log and its index as they were.
TEST_F(SurveyFile, AFileKeptWithALogLacksOnlyAPageNeitherTheLogNorTheFileHoldsWhole)
{
    const QString path = SurveyDatabasePath();
    constexpr qint64 PageSize = 4096;
    const struct
    {
        const char *name;
        qint64 beyond; // the file's length, in bytes past the first page from which the log holds every page
        // What the start says, nothing where it takes the file over: %1 the pages the file holds
        // whole, %2 the length
        const char *says;
    } cases[] = {
        {"cut where the pages the log holds begin", 0, nullptr},
        {"cut a page before that", -PageSize,
         "The file holds %1 of the %2 pages it counts: it was cut short."},
        {"cut part way into the page before that", -PageSize + 1000,
         "The file ends part way through a page: it was cut short."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CloseSurveyStore();
        qint64 pages = 0;
        ASSERT_NO_FATAL_FAILURE(MakeSurveyWithPagesInItsLog(path, pages));
        const std::string whole = AsTheToolSeesItWith(path, {});
        // The pages of the log's frames (one transaction, every frame whole), and the length its
        // last frame gives.
        QFile log(path + "-wal");
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QByteArray frames = log.readAll().mid(32);
        std::set<quint32> held;
        quint32 length = 0;
        for (qsizetype at = 0; at + 24 + PageSize <= frames.size(); at += 24 + PageSize) {
            held.insert(qFromBigEndian<quint32>(frames.constData() + at));
            length = std::max(length, qFromBigEndian<quint32>(frames.constData() + at + 4));
        }
        // The first page from which the log holds every page up to the length.
        quint32 first = length + 1;
        while (held.contains(first - 1))
            --first;
        ASSERT_LE(first, length);
        ASSERT_GT(first, 2u);
        ASSERT_GT(length, QFileInfo(path).size() / PageSize);
        ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), (first - 1) * PageSize + c.beyond), 0);
        const std::vector<std::string> before = Digests(folder.path(), path);
        if (!c.says) {
            EXPECT_NO_THROW(OpenSurveyDatabase());
            CloseSurveyStore();
            EXPECT_EQ(QueryFile(path, "PRAGMA integrity_check"), Sound);
            EXPECT_EQ(AsItIs(path), whole);
            continue;
        }
        QString says = QString::fromUtf8(c.says);
        if (says.contains("%1"))
            says = says.arg(first - 2).arg(length);
        const QString said = RefusedStart();
        EXPECT_TRUE(said.contains(says)) << said.toStdString();
        EXPECT_EQ(Digests(folder.path(), path), before);
    }
}

// A survey of Kestrova's that another tool keeps with a write-ahead log, whose start is refused as
// it writes the log into the file: the disk fails the first write to the file. The start wrote its
// own write mark into the log first, where the engine writes a log: past the last transaction it
// takes up of it, which is not always the log's end. The start puts back what it wrote, so that the
// log is byte for byte as it was (and so is the file, which the failed write left as it was); the
// next start takes the log over, with every row of the tool's.
TEST_F(SurveyFile, AStartRefusedAsItWritesTheLogIntoTheFileLeavesTheLogAsItWas)
{
    const QString path = SurveyDatabasePath();
    const LogSurvey ours = {"Ours", "Kestrova's", true, 4096, UserVersionChanged};
    constexpr qint64 FrameSize = 24 + 4096;
    const struct
    {
        const char *name;
        std::function<void()> make;
    } cases[] = {
        {"the log ending with its transaction", [&] { MakeLogSurvey(path, ours); }},
        {"the log begun anew over frames of its own from before",
         [&] {
             MakeLogSurvey(path, ours);
             // The tool writes the log into the file, then begins it anew with one more
             // transaction, over the first of the frames from before.
             const QString left = InChild([&] {
                 sqlite3 *db = nullptr;
                 sqlite3_open(QFile::encodeName(path).constData(), &db);
                 const int rc = sqlite3_exec(
                     db,
                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                     "INSERT INTO Survey SELECT '2026-12-02 10:00:00', 5000 + i % 999 FROM n;"
                     "PRAGMA wal_checkpoint(PASSIVE);"
                     "INSERT INTO Survey VALUES ('2026-12-02 11:00:00', 6000);",
                     nullptr, nullptr, nullptr);
                 return rc == SQLITE_OK ? QString() : QString(sqlite3_errmsg(db));
             });
             ASSERT_EQ(left, QString());
             ASSERT_GT(QFileInfo(path + "-wal").size(), 32 + 4 * FrameSize);
         }},
        {"the log holding no transaction the engine takes up",
         [&] {
             MakeLogSurvey(path, ours);
             QFile log(path + "-wal");
             ASSERT_TRUE(log.open(QIODevice::ReadWrite));
             ASSERT_TRUE(log.seek(32 + 24 + 100));
             ASSERT_TRUE(log.putChar('\x55'));
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CloseSurveyStore();
        c.make();
        if (HasFatalFailure())
            return;
        const std::string whole = AsTheToolSeesItWith(path, {});
        const QByteArray file = Contents(path);
        const QByteArray log = Contents(path + "-wal");
        const QString engineFile = QFileInfo(path).canonicalFilePath();
        QString said;
        {
            const EngineWrites failing([&](const QString &written) {
                if (written == engineFile)
                    EngineWrites::FailFromNowOn();
            });
            said = RefusedStart();
        }
        EXPECT_TRUE(said.contains("disk I/O error")) << said.toStdString();
        EXPECT_EQ(Contents(path + "-wal"), log) << "what the start wrote into the log stayed";
        EXPECT_EQ(Contents(path), file);
        EXPECT_FALSE(QFile::exists(path + "-journal"));
        EXPECT_NO_THROW(OpenSurveyDatabase());
        CloseSurveyStore();
        EXPECT_EQ(QueryFile(path, "PRAGMA integrity_check"), Sound);
        EXPECT_EQ(AsItIs(path), whole);
        EXPECT_FALSE(QFile::exists(path + "-wal"));
    }
}

// What another program wrote into the log before the start's engine first wrote into it stays where
// the start is refused as it writes the log into the file: a tool's transaction that went into the
// log while the start waited for the file (put there here as the start checks the file). The start
// keeps only what its own engine's writes replace, and the log's length at the first of them.
TEST_F(SurveyFile, AStartRefusedKeepsWhatAnotherProgramWroteIntoTheLogMeanwhile)
{
    const QString path = SurveyDatabasePath();
    const auto put = [](const QString &name, const QByteArray &bytes) {
        QFile file(name);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    };
    for (const bool logBefore : {true, false}) {
        SCOPED_TRACE(logBefore ? "a log there before" : "no log there before");
        CloseSurveyStore();
        MakeLogSurvey(path, {"Ours", "Kestrova's", true, 4096, UserVersionChanged});
        const QByteArray first = Contents(path + "-wal");
        const QString left = InChild([&] {
            sqlite3 *db = nullptr;
            sqlite3_open(QFile::encodeName(path).constData(), &db);
            const int rc = sqlite3_exec(db, "INSERT INTO Survey VALUES ('2026-12-02 11:00:00', 6000);",
                                        nullptr, nullptr, nullptr);
            return rc == SQLITE_OK ? QString() : QString(sqlite3_errmsg(db));
        });
        ASSERT_EQ(left, QString());
        const QByteArray meanwhile = Contents(path + "-wal");
        ASSERT_GT(meanwhile.size(), first.size());
        QFile::remove(path + "-shm");
        if (logBefore)
            ASSERT_TRUE(put(path + "-wal", first));
        else
            ASSERT_TRUE(QFile::remove(path + "-wal"));
        const QString engineFile = QFileInfo(path).canonicalFilePath();
        const EngineWrites failing([&](const QString &written) {
            if (written == engineFile)
                EngineWrites::FailFromNowOn();
        });
        try {
            platform::dao::Database::Open(
                path, platform::dao::dbOpenExclusive,
                [&](platform::dao::Database &) { ASSERT_TRUE(put(path + "-wal", meanwhile)); });
            ADD_FAILURE() << "the file was opened";
        } catch (const platform::dao::Error &error) {
            EXPECT_TRUE(error.message().contains("disk I/O error")) << error.message().toStdString();
        }
        EXPECT_EQ(Contents(path + "-wal"), meanwhile);
    }
}

// A start refused as it writes the log into the file, with another file put at the log's name
// meanwhile (renamed over it): what the start wrote into the log is put back only into the log it
// wrote, and the other file is left as it was put there.
TEST_F(SurveyFile, AStartRefusedAsItWritesTheLogIntoTheFileLeavesAFilePutInTheLogsPlaceAsItIs)
{
    const QString path = SurveyDatabasePath();
    MakeLogSurvey(path, {"Ours", "Kestrova's", true, 4096, UserVersionChanged});
    const QString other = folder.filePath("other");
    const QByteArray put(200 * 1024, 'x');
    {
        QFile file(other);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(put), put.size());
    }
    const QString engineFile = QFileInfo(path).canonicalFilePath();
    QString said;
    {
        const EngineWrites failing([&](const QString &written) {
            if (written != engineFile)
                return;
            EngineWrites::FailFromNowOn();
            ASSERT_EQ(
                ::rename(QFile::encodeName(other).constData(), QFile::encodeName(path + "-wal").constData()),
                0);
        });
        said = RefusedStart();
    }
    EXPECT_TRUE(said.contains("disk I/O error")) << said.toStdString();
    EXPECT_EQ(Contents(path + "-wal"), put);
}

INSTANTIATE_TEST_SUITE_P(Surveys, LogTakeOver, ::testing::ValuesIn(LogSurveys),
                         [](const ::testing::TestParamInfo<LogSurvey> &survey) { return survey.param.key; });

} // namespace
