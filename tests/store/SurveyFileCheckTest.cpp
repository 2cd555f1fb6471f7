// The check of the whole file: entries wait for its verdict, closing cuts it short, it runs once
// a run, and a damaged file is neither analysed nor written to; a backup copied over the file
// while a check reads it is opened again and checked in its turn.
#include "FailingDisk.h"
#include "SurveyFileFixture.h"

#include <QDeadlineTimer>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using platform::dao::Database;

// How long a test waits for the check of a large survey to end, also in the sanitized build on a
// busy machine.
constexpr int LongWait = 120000;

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

// A survey large enough that its check takes a good while, also where the system keeps it in
// its cache.
constexpr int LargeSurveyRows = 2000000;
// Tables another tool keeps beside Survey: the engine takes a while to prepare the check of a
// file that holds many.
constexpr int OtherTables = 100;

// Holds the reads of the check about to begin once it has read a sixteenth of the file of that
// size, until it has been asked to stop: what it reads after that is what it reads once asked,
// however late a busy machine lets the test's thread ask.
void HoldTheCheckUntilAskedToStop(FailingDisk &disk, qint64 size)
{
    disk.HoldOtherThreadsReads(SurveyDatabasePath(), size / 16, [checked = SurveyDatabase.get()] {
        return checked->IntegrityCheckAskedToStop();
    });
}

// Closing the program while the check of the whole file still runs cuts the check short, so
// that the file is let go at once: the check does not read the file on to its end first. The
// close comes while the check walks the file's pages, held there a sixteenth of the way in, and
// at moments that step on from the check's start until it has read a little of the file: one of
// them falls just before the engine begins the check's statement, when the engine forgets an
// interrupt.
TEST_F(SurveyFile, ClosingCutsARunningCheckShort)
{
    MakeLargeStore(SurveyDatabasePath(), LargeSurveyRows);
    QByteArray tables = "BEGIN;";
    for (int i = 0; i < OtherTables; ++i)
        tables += "CREATE TABLE Other" + QByteArray::number(i) + " (Name TEXT, Amount REAL);";
    ExecInFile(SurveyDatabasePath(), tables + "COMMIT;");
    const qint64 size = QFileInfo(SurveyDatabasePath()).size();
    const auto expectFree = [] {
        // The file is free for another program as soon as the store is closed.
        sqlite3 *other = nullptr;
        ASSERT_EQ(sqlite3_open(SurveyDatabasePath().toUtf8().constData(), &other), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE; COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(other);
    };

    FailingDisk disk;
    OpenSurveyDatabase();
    qint64 before = BytesRead();
    HoldTheCheckUntilAskedToStop(disk, size);
    StartSurveyCheck();
    ASSERT_TRUE(disk.AwaitHeldRead()) << "the check ended before it had read a sixteenth of the file";
    CloseSurveyStore();
    disk.ReleaseReads();
    EXPECT_LT(BytesRead() - before, size / 2);
    expectFree();

    // As it begins: the moments are finely spaced at first, where the check's thread starts and
    // the engine prepares and begins its statement, and further apart after; they end once a
    // few closes have found the check reading. The wait is a busy one, as a sleep lasts far
    // longer than asked. A close that comes late finds the check held a sixteenth of the way in.
    using namespace std::chrono;
    int seenReading = 0;
    for (nanoseconds after{0};; after = after * 26 / 25 + microseconds(5)) {
        OpenSurveyDatabase();
        before = BytesRead();
        HoldTheCheckUntilAskedToStop(disk, size);
        const auto started = steady_clock::now();
        StartSurveyCheck();
        while (steady_clock::now() - started < after) {
        }
        CloseSurveyStore();
        disk.ReleaseReads();
        const qint64 read = BytesRead() - before;
        ASSERT_LT(read, size / 2) << "closed " << duration_cast<microseconds>(after).count()
                                  << " microseconds after the check was started";
        if (read >= 64 * 1024 && ++seenReading == 5)
            break;
    }
    expectFree();
}

// A check stopped while it reads the file takes nothing else with it, when the file stays open
// (as it does while an analysis still holds it): a recordset walking the survey when the check
// began walks on, and the next entry checks the file to its end and is stored.
TEST_F(SurveyFile, AStoppedCheckCutsNothingElseShort)
{
    MakeLargeStore(SurveyDatabasePath(), LargeSurveyRows);
    const qint64 size = QFileInfo(SurveyDatabasePath()).size();
    FailingDisk disk;
    OpenSurveyDatabase();
    SurveyRecordset->MoveNext();
    qint64 before = BytesRead();
    HoldTheCheckUntilAskedToStop(disk, size);
    StartSurveyCheck();
    ASSERT_TRUE(disk.AwaitHeldRead()) << "the check ended before it had read a sixteenth of the file";
    SurveyDatabase->StopIntegrityCheck();
    disk.ReleaseReads();
    ASSERT_LT(BytesRead() - before, size / 2);
    EXPECT_NO_THROW(SurveyRecordset->MoveNext());
    EXPECT_FALSE(SurveyRecordset->EOF_());
    before = BytesRead();
    StoreEntries({"3000"});
    EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
    EXPECT_GE(BytesRead() - before, size / 2) << "the entry did not wait for a check of the file";
    CloseSurveyStore();
    EXPECT_EQ(QueryFile(SurveyDatabasePath(),
                        "SELECT count(*), (SELECT Code FROM Survey ORDER BY rowid DESC LIMIT 1) FROM Survey"),
              (std::vector<std::vector<QVariant>>{{LargeSurveyRows + 1, 3000}}));
}

// A check begun while one is still reading the file leaves that one to read on and returns at
// once: the window, which begins the check, goes on with its events meanwhile. The disk is slow
// to answer here, holding the check's reads until the test lets them go (or, should the second
// start wait for the check, until a long while has passed).
TEST_F(SurveyFile, ACheckBegunWhileOneRunsReturnsAtOnce)
{
    MakeStore(SurveyDatabasePath(), 3000);
    OpenSurveyDatabase();
    FailingDisk disk;
    disk.HoldReads(SurveyDatabasePath());
    StartSurveyCheck();
    ASSERT_TRUE(disk.AwaitHeldRead()) << "the check read nothing";
    std::mutex returning;
    std::condition_variable returned;
    bool back = false;
    std::thread letGo([&] {
        std::unique_lock<std::mutex> lock(returning);
        if (!returned.wait_for(lock, std::chrono::seconds(10), [&] { return back; }))
            disk.ReleaseReads();
    });
    StartSurveyCheck();
    {
        const std::lock_guard<std::mutex> lock(returning);
        back = true;
    }
    returned.notify_all();
    EXPECT_FALSE(SurveyCheckEnded()) << "the second start waited for the running check to end";
    disk.ReleaseReads();
    letGo.join();
    ASSERT_WAIT(SurveyCheckEnded());
    EXPECT_NO_THROW(RequireIntactSurvey());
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
// it is on the disk then, and counts nothing of a file damaged since, nor writes to it.
TEST_F(SurveyFileAnalysis, DamageAfterTheStartsCheckIsFoundByTheAnalysis)
{
    Reopen([] { MakeStore(SurveyDatabasePath(), 30000); });
    StartSurveyCheck();
    ASSERT_WAIT(SurveyCheckEnded());
    ASSERT_NO_THROW(RequireIntactSurvey());
    AnalyseDecember();
    ASSERT_EQ(shown.size(), 1u) << (messages.empty() ? "" : messages.back().text.toStdString());
    DamageMiddlePage(SurveyDatabasePath(), 3 * 4096);
    const QByteArray damaged = BytesOrMarker(SurveyDatabasePath());
    AnalyseDecember();
    EXPECT_EQ(shown.size(), 1u);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains(QDir::toNativeSeparators(SurveyDatabasePath()) + " is damaged"))
        << messages[0].text.toStdString();
    EXPECT_TRUE(BytesOrMarker(SurveyDatabasePath()) == damaged) << "the analysis wrote to the damaged file";
}

// The window's check of the file, begun at the first tick of its timer: done once the timer has
// stopped.
bool WindowCheckDone(Entry *entry)
{
    const auto *timer = entry->findChild<QTimer *>(QStringLiteral("SurveyCheck"));
    return timer && !timer->isActive();
}

// A large survey opened anew and read through once, as the start's check reads it, so that what
// follows meets the analysis's own check alone; then let go from the system's cache, so that the
// analysis's check reads it from the disk. Returns the file's size.
qint64 LargeSurveyChecked(Entry *entry)
{
    CloseSurveyStore();
    QFile::remove(SurveyDatabasePath());
    MakeLargeStore(SurveyDatabasePath(), LargeSurveyRows);
    OpenSurveyDatabase();
    StartSurveyCheck();
    EXPECT_TRUE(QTest::qWaitFor([&] { return SurveyCheckEnded() && WindowCheckDone(entry); }, LongWait))
        << "the check did not end";
    DropFromCache(SurveyDatabasePath());
    return QFileInfo(SurveyDatabasePath()).size();
}

// Runs a call once the analysis's check of the file is seen reading it: once the bytes read since
// `before` have grown past a sixteenth of the file. The call learns whether the check was still
// reading then.
void OnceTheAnalysisReads(qint64 before, qint64 size, std::function<void(bool checking)> call)
{
    const auto look = [before, size, call = std::move(call)]() mutable {
        if (!SurveyCheckEnded() && BytesRead() - before < size / 16)
            OnceTheAnalysisReads(before, size, std::move(call));
        else
            call(!SurveyCheckEnded());
    };
    QMetaObject::invokeMethod(qApp, std::move(look), Qt::QueuedConnection);
}

// Closing the main window while the analysis reads a large survey through, from the disk, cuts
// the check short at once, as closing does the start's check: the window's events run while the
// check reads, the check does not read the file on to its end after the close, its thread is over
// by the time the run ends (the help window may keep the program running after the main window
// has closed, and nothing is to read the file behind it then), and the run ends with nothing
// written to the file (its table of counters is not made yet). The check's reads are held as the
// window closes, until the check has been asked to stop, so that a busy machine that keeps the
// window's thread waiting for the processor does not let the check read on meanwhile: what it
// reads once they go on is what it reads after the close.
TEST_F(SurveyFileAnalysis, ClosingDuringTheAnalysissCheckCutsItShort)
{
    const qint64 size = LargeSurveyChecked(entry);
    ASSERT_TRUE(messages.empty()) << messages[0].text.toStdString();
    const QByteArray before = Contents(SurveyDatabasePath());
    const QPointer<Entry> window = entry;
    std::optional<bool> checkingAtClose;
    qint64 atClose = 0;
    FailingDisk disk;
    std::thread releasing;
    OnceTheAnalysisReads(BytesRead(), size, [&](bool checking) {
        checkingAtClose = checking;
        disk.HoldReads(SurveyDatabasePath());
        // The reads go on once the check has been asked to stop, however long the window's thread
        // takes to ask: should they go on before, nothing shows, as the close would not cut the
        // check short. Should the check read nothing more (it ended as the hold began), nothing is
        // held, and the test goes on after a while.
        const platform::dao::Database *checked = SurveyDatabase.get();
        releasing = std::thread([&disk, checked] {
            if (disk.AwaitHeldRead(std::chrono::seconds(10))) {
                // Reached only where the close does not ask the check to stop.
                const QDeadlineTimer limit(std::chrono::seconds(15));
                while (!checked->IntegrityCheckAskedToStop() && !limit.hasExpired())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            disk.ReleaseReads();
        });
        atClose = BytesRead();
        window->close();
    });
    AnalyseDecember();
    if (releasing.joinable())
        releasing.join();
    // Asked before anything else is asked of the file, which would wait for a check still reading.
    ASSERT_NE(SurveyDatabase, nullptr);
    const bool checkOverAtEnd = SurveyDatabase->IntegrityCheckEnded();
    const qint64 readAfterClose = BytesRead() - atClose;
    entry = nullptr;
    ASSERT_TRUE(checkingAtClose.has_value()) << "the analysis let no window events through";
    ASSERT_TRUE(*checkingAtClose) << "the window's events did not run while the analysis read the file";
    EXPECT_TRUE(checkOverAtEnd) << "the check still read the file when the run had ended";
    EXPECT_LT(readAfterClose, size / 2) << "the check read the file on after the close";
    EXPECT_TRUE(!window);
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
    EXPECT_FALSE(SurveyDatabase->HasTable("Analysis"));
    CloseSurveyStore();
    EXPECT_TRUE(Contents(SurveyDatabasePath()) == before) << "the run wrote to the file";
}

// The survey with the main window, where a backup of 1,000 entries is copied over the file.
class SurveyFileBackup : public SurveyFileAnalysis
{
protected:
    // The next entry goes into the backup now in the file's place, which stays sound.
    void ExpectTheNextEntryInTheBackup()
    {
        entry->Code_Text->setText("3000");
        AddSurveyEntry();
        EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
        CloseSurveyStore();
        const QString path = SurveyDatabasePath();
        EXPECT_EQ(QueryFile(path, "PRAGMA integrity_check"), (std::vector<std::vector<QVariant>>{{"ok"}}));
        EXPECT_EQ(QueryFile(path, "SELECT count(*), (SELECT Code FROM Survey ORDER BY rowid DESC LIMIT 1) "
                                  "FROM Survey"),
                  (std::vector<std::vector<QVariant>>{{1001, 3000}}));
    }
};

// How a backup is copied over the survey file in place (the same file, its bytes replaced, as cp
// does) while a check reads it: cp empties the file first and then writes the backup's bytes.
enum class Copy {
    Whole,          // a sound backup, copied whole
    Damaged,        // a damaged backup, copied whole
    StillBeingMade, // emptied, its bytes still to come when the check ends
};

struct BackupCase
{
    const char *key; // in the test's name
    const char *name;
    Copy copy;
};

void PrintTo(const BackupCase &c, std::ostream *os)
{
    *os << c.name;
}

// Begins the copy of the backup over the file: the whole of it, or, for a copy still being made,
// only the emptying of the file.
void BeginCopy(Copy copy, const QString &backup, const QString &path)
{
    if (copy != Copy::StillBeingMade) {
        CopyOver(backup, path);
        return;
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
}

// Each way of copying is a case of its own: each reads a large survey through.
class SurveyFileBackupAtTheStart : public SurveyFileBackup, public ::testing::WithParamInterface<BackupCase>
{};

// A backup copied over the file while the start's check reads a large survey: the check read a
// mix of the old file and the backup, and its finding says nothing of either. The program does
// not refuse the file: it opens it again with every check of a start, and the backup is checked
// in its turn. A sound backup then takes the next entry; a damaged one is refused, as a damaged
// file at start is. A copy still being made when the check ends (the file empty yet) is not
// refused either: the next entry opens it again, once made, and goes into it.
TEST_P(SurveyFileBackupAtTheStart, CopiedOverWhileTheStartsCheckReadsIsOpenedAgainAndChecked)
{
    const BackupCase &c = GetParam();
    const QString path = SurveyDatabasePath();
    const QString backup = folder.filePath("backup.mdb");
    Entry::Release();
    CloseSurveyStore();
    messages.clear();
    QFile::remove(path);
    MakeLargeStore(path, LargeSurveyRows);
    if (c.copy == Copy::Damaged)
        MakeDamagedStore(backup, 30000, 600);
    else
        MakeStore(backup, 1000);
    const qint64 size = QFileInfo(path).size();
    DropFromCache(path);
    const qint64 before = BytesRead();
    entry = Entry::Instance();
    ASSERT_NE(entry, nullptr);
    entry->show();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !SurveyCheckEnded() && BytesRead() - before >= size / 16; }, LongWait))
        << "the window's check was not seen reading the file";
    // Copied over, the file is much shorter: the check finds what it reads past the backup's
    // end wanting at once, and ends.
    ASSERT_FALSE(SurveyCheckEnded()) << "the check ended before the backup was copied over";
    BeginCopy(c.copy, backup, path);
    const QPointer<Entry> window = entry;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window || WindowCheckDone(window); }, LongWait))
        << "the window's check did not end";
    if (c.copy == Copy::Damaged) {
        entry = nullptr;
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(messages[0].text.contains(QDir::toNativeSeparators(path) + " is damaged"))
            << messages[0].text.toStdString();
        EXPECT_EQ(messages[0].icon, platform::vbCritical);
        EXPECT_TRUE(Entry::SurveyFileRefused());
        CloseSurveyStore();
        EXPECT_TRUE(Contents(path) == Contents(backup)) << "the program wrote to the damaged backup";
        return;
    }
    EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
    EXPECT_FALSE(Entry::SurveyFileRefused());
    if (c.copy == Copy::StillBeingMade)
        CopyOver(backup, path);
    ExpectTheNextEntryInTheBackup();
}

INSTANTIATE_TEST_SUITE_P(Copies, SurveyFileBackupAtTheStart,
                         ::testing::Values(BackupCase{"ASoundBackup", "a sound backup", Copy::Whole},
                                           BackupCase{"ADamagedBackup", "a damaged backup", Copy::Damaged},
                                           BackupCase{"ACopyStillBeingMade", "a copy still being made",
                                                      Copy::StillBeingMade}),
                         [](const ::testing::TestParamInfo<BackupCase> &copy) { return copy.param.key; });

class SurveyFileBackupInTheAnalysis : public SurveyFileBackup,
                                      public ::testing::WithParamInterface<BackupCase>
{};

// The same while the analysis reads the file through: the analysis opens the backup again, reads
// it through in its turn and counts it. A copy still being made when the check ends ends the run,
// told as a file written by another program, not as a damaged one, and is not refused. Either way
// the next entry goes into the backup.
TEST_P(SurveyFileBackupInTheAnalysis, CopiedOverWhileTheAnalysissCheckReadsIsCounted)
{
    const BackupCase &c = GetParam();
    const QString path = SurveyDatabasePath();
    const QString backup = folder.filePath("backup.mdb");
    MakeStore(backup, 1000);
    const qint64 size = LargeSurveyChecked(entry);
    ASSERT_TRUE(messages.empty()) << messages[0].text.toStdString();
    std::optional<bool> checkingAtCopy;
    OnceTheAnalysisReads(BytesRead(), size, [&](bool checking) {
        checkingAtCopy = checking;
        BeginCopy(c.copy, backup, path);
    });
    AnalyseDecember();
    ASSERT_TRUE(checkingAtCopy.has_value()) << "the analysis let no window events through";
    ASSERT_TRUE(*checkingAtCopy) << "the check ended before the backup was copied over";
    EXPECT_FALSE(Entry::SurveyFileRefused());
    if (c.copy == Copy::Whole) {
        ASSERT_TRUE(messages.empty()) << messages[0].text.toStdString();
        ASSERT_EQ(shown.size(), 1u);
        // The backup's entries, half of them 0800 and half 2000.
        EXPECT_EQ(Counts(shown[0].postcodes), (std::vector<QStringList>{{"800", "500"}, {"2000", "500"}}));
    } else {
        EXPECT_TRUE(shown.empty());
        ASSERT_NO_FATAL_FAILURE(ExpectToldWrittenByAnother());
        EXPECT_EQ(messages[0].icon, platform::vbExclamation);
        messages.clear();
        CopyOver(backup, path);
    }
    ExpectTheNextEntryInTheBackup();
}

INSTANTIATE_TEST_SUITE_P(
    Copies, SurveyFileBackupInTheAnalysis,
    ::testing::Values(BackupCase{"ABackupCopiedWhole", "a backup copied whole", Copy::Whole},
                      BackupCase{"ACopyStillBeingMade", "a copy still being made", Copy::StillBeingMade}),
    [](const ::testing::TestParamInfo<BackupCase> &copy) { return copy.param.key; });

// A page of the file that goes bad on the disk after the start's check and an analysis found the
// file sound: no look at the file sees it, as nothing wrote to the file, and the next analysis's
// check finds it: its finding replaces the earlier "ok", and the analysis shows no report. The
// page is one of a table that another tool keeps in the file, which the counting never reads.
TEST_F(SurveyFileAnalysis, APageGoneBadOnTheDiskAfterAnOkIsFoundByTheNextAnalysis)
{
    FailingDisk disk;
    const QString path = SurveyDatabasePath();
    std::vector<std::vector<QVariant>> root;
    Reopen([&] {
        MakeStore(path, 30000);
        ExecInFile(path,
                   "CREATE TABLE Other (Name TEXT); INSERT INTO Other VALUES ('kept by another tool');");
        root = QueryFile(path, "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_master "
                               "WHERE name = 'Other'");
    });
    ASSERT_EQ(root.size(), 1u);
    const qint64 pageSize = root[0][1].toLongLong();
    StartSurveyCheck();
    ASSERT_WAIT(SurveyCheckEnded());
    ASSERT_NO_THROW(RequireIntactSurvey());
    AnalyseDecember();
    ASSERT_EQ(shown.size(), 1u) << (messages.empty() ? "" : messages.back().text.toStdString());
    const QByteArray before = Contents(path);
    disk.FailPage(path, (root[0][0].toLongLong() - 1) * pageSize, static_cast<int>(pageSize));
    AnalyseDecember();
    EXPECT_EQ(shown.size(), 1u) << "the analysis counted a file gone bad";
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains(QDir::toNativeSeparators(path) + " is damaged"))
        << messages[0].text.toStdString();
    CloseSurveyStore();
    EXPECT_TRUE(Contents(path) == before) << "the analysis wrote to the file";
}

// A read of the disk's that fails at a look at the file (the one before an entry, or the one after
// the check found the file damaged, that asks whether someone else wrote it meanwhile) is told once,
// as the disk's failure, to try again. What is read after it is told as it is: a page gone bad on
// the disk, met as the window asks whether the survey has entries (as "Analyse This!" does), is told
// as damage, not as the disk's failure again.
TEST_F(SurveyFile, AReadTheDiskFailsAtALookIsToldOnceAndWhatIsReadAfterItAsItIs)
{
    const QString path = SurveyDatabasePath();
    const struct
    {
        const char *name;
        bool checkFindsDamage; // the page goes bad before the entry's check, else after it
    } cases[] = {
        {"the look before an entry", false},
        {"the look after the check found the file damaged", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Afresh();
        MakeStore(path, 3000);
        const std::vector<std::vector<QVariant>> root =
            QueryFile(path, "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_master "
                            "WHERE name = 'Survey'");
        ASSERT_EQ(root.size(), 1u);
        const qint64 pageSize = root[0][1].toLongLong();
        const qint64 rootAt = (root[0][0].toLongLong() - 1) * pageSize;
        FailingDisk disk;
        OpenSurveyDatabase();
        if (!c.checkFindsDamage)
            StoreEntries({"2000"});
        ASSERT_TRUE(messages.empty()) << messages[0].text.toStdString();
        // Each look reads the byte past the file's end, to see the file no longer than the engine
        // holds it, which no other read of the file reaches: the look before the entry reads it
        // first, then, where the check runs, the check's own look.
        const qint64 size = QFileInfo(path).size();
        if (c.checkFindsDamage) {
            disk.FailPage(path, rootAt, static_cast<int>(pageSize));
            disk.FailReads(path, size, 1, 1);
        } else {
            disk.FailReads(path, size, 0, 1);
        }
        StoreEntries({"3000"});
        ASSERT_EQ(messages.size(), 1u);
        ExpectNotSaved(messages[0], "3000", "The disk that holds");
        EXPECT_TRUE(messages[0].text.contains("Try again")) << messages[0].text.toStdString();
        disk.ReadWell();
        // The page goes bad where the check did not read it, and the engine's cache lets it go,
        // as it lets pages go in a survey larger than it holds.
        if (!c.checkFindsDamage)
            disk.FailPage(path, rootAt, static_cast<int>(pageSize));
        sqlite3_db_release_memory(SurveyDatabase->Handle());
        try {
            HasSurveyEntries();
            ADD_FAILURE() << "the page gone bad was not met";
        } catch (const platform::dao::Error &error) {
            EXPECT_EQ(error.failure(), platform::dao::Failure::Damaged) << error.message().toStdString();
        }
        CloseSurveyStore();
    }
}

} // namespace
