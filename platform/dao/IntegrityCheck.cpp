// The check of the whole file: the engine's quick check reads every page, so that a damaged
// file is refused before anything is written to it, rather than found part way through. At
// start it runs on a thread of its own while the window comes up; an analysis checks the file
// again, as it is on the disk then, on that thread as well, so that the windows go on and a
// close cuts it short.
#include "platform/dao/Beside.h"
#include "platform/dao/Connection.h"
#include "platform/dao/Errors.h"
#include "platform/dao/FileChecks.h"
#include "platform/dao/FileWatch.h"

namespace platform::dao {

namespace {

// The disk's failed reads of the file counted since they were last taken: a check that met one
// found what the disk failed to give, not what the file holds, and gives no verdict on the file.
quint64 FailedReads(sqlite3 *handle)
{
    FileWatch *watch = FileWatch::Of(handle);
    return watch ? watch->TakeFailedReads() : 0;
}

// A check that met a failed read of the disk's, told as the disk's: the file may be sound.
[[noreturn]] void DiskFailedInCheck(const Connection &connection)
{
    throw Error(Failure::DiskFailed,
                Describe(Failure::DiskFailed, connection.Path(), DiskReadError().message()));
}

// The check reads the file page by page over a while. A file that someone else wrote since this
// program's own last write (a backup copied over it in place while the check read it) may have
// been read half as it was and half as it is now, and what the check found wanting then says
// nothing of either: the file is to be opened anew and checked in its turn. A file that
// no one else wrote is as the check found it. A look that the disk failed to read tells neither:
// that is the disk's failure, told with the failed read the look counted taken, so that no later
// failure of the engine's is told as the disk's for it.
void RequireUnwrittenSinceCheck(Connection &connection)
{
    int readError = SQLITE_OK;
    const Connection::Look look = connection.LookAtFile(&readError);
    if (readError != SQLITE_OK) {
        FailedReads(connection.Handle());
        DiskFailedInCheck(connection);
    }
    if (look != Connection::Look::WrittenByOther)
        return;
    throw Error(Failure::WrittenByOther, Describe(Failure::WrittenByOther, connection.Path()));
}

} // namespace

void Connection::StartCheck(bool again)
{
    // A check under way gives its verdict on the file as well.
    if (!again && !CheckEnded())
        return;
    AwaitCheck();
    if (!checkVerdict_.isEmpty() && (!again || checkVerdict_ != QLatin1String("ok")))
        return;
    // The check is the only statement of the connection that runs while it does: a walk left
    // open would be cut short with the check when it is stopped.
    StopWalks();
    // Read again, the file is read as it is on the disk now, not as the engine's cache still
    // holds it from earlier reads: the pages it holds unused are let go first. A check read anew
    // is a work of its own, once the last has ended.
    if (again) {
        sqlite3_db_release_memory(db_);
        if (FileWatch *watch = FileWatch::Of(db_))
            watch->NextWork();
    }
    stopCheck_.store(false, std::memory_order_release);
    checking_.store(true, std::memory_order_release);
    check_ = std::thread([this] {
        // The connection is the check's alone while it runs, so the engine's words on a failure
        // are its own, and the progress handler is the check's to set.
        //
        // A stop interrupts the engine, which ends the check wherever it is, also in its walk of
        // the file's pages, during which the engine asks no progress handler. But the engine
        // forgets an interrupt that comes before the check's statement has begun; the handler,
        // asked at the first steps of the statement, before its walk, sees such a stop. The
        // stop and the interrupt are made under stopping_, as the handler looks: a stop is
        // either seen there or interrupts a statement that has begun. After that first look the
        // interrupt does the rest, and the handler, asked at every step of the check's walk of
        // the rows, only answers.
        struct Watch
        {
            Connection *connection;
            bool begun = false;
        } watch{this};
        sqlite3_progress_handler(
            db_, 1,
            [](void *data) {
                auto &seen = *static_cast<Watch *>(data);
                if (seen.begun)
                    return 0;
                seen.begun = true;
                const std::lock_guard<std::mutex> lock(seen.connection->stopping_);
                return seen.connection->stopCheck_.load(std::memory_order_relaxed) ? 1 : 0;
            },
            &watch);
        FailedReads(db_);
        sqlite3_stmt *check = nullptr;
        int rc = stopCheck_.load(std::memory_order_acquire)
                     ? SQLITE_INTERRUPT
                     : sqlite3_prepare_v2(db_, "PRAGMA quick_check(1)", -1, &check, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_step(check);
        QString verdict;
        if (rc == SQLITE_ROW)
            verdict = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(check, 0)));
        else if (rc != SQLITE_INTERRUPT && rc != SQLITE_DONE)
            verdict = QString::fromUtf8(sqlite3_errmsg(db_));
        sqlite3_finalize(check);
        sqlite3_progress_handler(db_, 0, nullptr, nullptr);
        // A check cut short gives no verdict: the engine answers a stop in its walk with
        // SQLITE_INTERRUPT, never with a finding on the pages its walk did not reach. A verdict
        // comes only from a check that ran to its end (one that a stop reached only as it ended,
        // for one), and is the file's; not from one that met a read the disk failed, whose
        // finding is of what the disk did not give, and which the next look reads again.
        if (!verdict.isEmpty() && FailedReads(db_) == 0)
            RecordVerdict(verdict);
        {
            const std::lock_guard<std::mutex> lock(ending_);
            checking_.store(false, std::memory_order_release);
        }
        ended_.notify_all();
    });
}

void Connection::AwaitCheck()
{
    if (check_.joinable())
        check_.join();
}

bool Connection::AwaitCheck(std::chrono::milliseconds longest)
{
    {
        std::unique_lock<std::mutex> lock(ending_);
        if (!ended_.wait_for(lock, longest, [this] { return CheckEnded(); }))
            return false;
    }
    // The check's thread has nothing left to do but end.
    AwaitCheck();
    return true;
}

void Connection::StopCheck()
{
    {
        const std::lock_guard<std::mutex> lock(stopping_);
        stopCheck_.store(true, std::memory_order_release);
        // The engine's interrupt is safe from another thread while the connection is open. One
        // that lands after the check has ended is let go by the engine when the next statement
        // begins, as no other statement of the connection runs then.
        if (checking_.load(std::memory_order_acquire))
            sqlite3_interrupt(db_);
    }
    AwaitCheck();
}

void Connection::RecordVerdict(const QString &verdict)
{
    // A file found sound may go bad later, on the disk, where no look at the file sees it: a
    // later check's finding replaces the "ok". A damaged file does not mend itself: a later check
    // that passes does not undo the finding.
    if (checkVerdict_.isEmpty() || checkVerdict_ == QLatin1String("ok"))
        checkVerdict_ = verdict;
}

void Database::CheckIntegrity()
{
    connection_->AwaitCheck();
    FailedReads(connection_->Handle());
    try {
        // The file is read as it is on the disk now, not as the engine's cache still holds it
        // from earlier reads: the pages it holds unused are let go first.
        sqlite3_db_release_memory(connection_->Handle());
        sqlite::Statement check(connection_->Handle(), QStringLiteral("PRAGMA quick_check(1)"));
        const QString result = check.Step() ? check.Value(0).toString() : QString();
        check.Reset();
        if (FailedReads(connection_->Handle()) > 0)
            DiskFailedInCheck(*connection_);
        connection_->RecordVerdict(result.isEmpty() ? QStringLiteral("The check gave no verdict.") : result);
    } catch (const sqlite::Error &error) {
        if (FailedReads(connection_->Handle()) > 0)
            DiskFailedInCheck(*connection_);
        if ((error.code() & 0xff) != SQLITE_INTERRUPT) {
            connection_->RecordVerdict(error.message());
            RequireUnwrittenSinceCheck(*connection_);
        }
        connection_->Fail(error);
    }
    // The verdict is recorded now, so this reports it without checking again.
    RequireIntact();
}

void Database::StartIntegrityCheck()
{
    connection_->StartCheck();
}

void Database::StartIntegrityRecheck()
{
    connection_->StartCheck(true);
}

bool Database::AwaitIntegrityCheck(int milliseconds)
{
    return connection_->AwaitCheck(std::chrono::milliseconds(milliseconds));
}

bool Database::IntegrityCheckEnded() const
{
    return connection_->CheckEnded();
}

bool Database::IntegrityCheckAskedToStop() const
{
    return connection_->CheckAskedToStop();
}

void Database::StopIntegrityCheck()
{
    connection_->StopCheck();
}

void Database::RequireIntact()
{
    connection_->AwaitCheck();
    if (connection_->CheckVerdict().isEmpty())
        CheckIntegrity();
    const QString &verdict = connection_->CheckVerdict();
    if (verdict.isEmpty() || verdict == QLatin1String("ok"))
        return;
    RequireUnwrittenSinceCheck(*connection_);
    // Once the start has ended, what stands beside the file goes with it, and is named (rule 27,
    // Log.h); the start's own refusal names what it found there.
    QString text = Describe(Failure::Damaged, connection_->Path(), verdict);
    if (connection_->HasStarted())
        text = WithFilesBeside(Failure::Damaged, text, Beside::Look(EngineFileName(connection_->Handle())));
    throw Error(Failure::Damaged, text);
}

} // namespace platform::dao
