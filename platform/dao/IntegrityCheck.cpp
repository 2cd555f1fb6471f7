// The check of the whole file: the engine's quick check reads every page, so that a damaged
// file is refused before anything is written to it, rather than found part way through. At
// start it runs on a thread of its own while the window comes up; an analysis checks the file
// again, as it is on the disk then.
#include "platform/dao/Internal.h"

namespace platform::dao {

namespace {

// The engine asks this now and then while the check runs: a check asked to stop ends there.
int CheckStopped(void *stop)
{
    return static_cast<std::atomic<bool> *>(stop)->load(std::memory_order_acquire) ? 1 : 0;
}

} // namespace

void Connection::StartCheck()
{
    AwaitCheck();
    if (!checkVerdict_.isEmpty())
        return;
    stopCheck_.store(false, std::memory_order_release);
    checking_.store(true, std::memory_order_release);
    check_ = std::thread([this] {
        // The connection is the check's alone while it runs, so the engine's words on a failure
        // are its own, and the progress handler is the check's to set.
        sqlite3_progress_handler(db_, 1000, CheckStopped, &stopCheck_);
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
        // A check cut short says nothing of the file.
        if (!verdict.isEmpty())
            RecordVerdict(verdict);
        checking_.store(false, std::memory_order_release);
    });
}

void Connection::AwaitCheck()
{
    if (check_.joinable())
        check_.join();
}

void Connection::StopCheck()
{
    stopCheck_.store(true, std::memory_order_release);
    AwaitCheck();
}

void Connection::RecordVerdict(const QString &verdict)
{
    // A damaged file does not mend itself: a later check that passes does not undo the finding.
    if (checkVerdict_.isEmpty() || checkVerdict_ == QLatin1String("ok"))
        checkVerdict_ = verdict;
}

void Database::CheckIntegrity()
{
    connection_->AwaitCheck();
    try {
        // The file is read as it is on the disk now, not as the engine's cache still holds it
        // from earlier reads: the pages it holds unused are let go first.
        sqlite3_db_release_memory(connection_->Handle());
        sqlite::Statement check(connection_->Handle(), QStringLiteral("PRAGMA quick_check(1)"));
        const QString result = check.Step() ? check.Value(0).toString() : QString();
        check.Reset();
        connection_->RecordVerdict(result.isEmpty() ? QStringLiteral("The check gave no verdict.") : result);
    } catch (const sqlite::Error &error) {
        if ((error.code() & 0xff) != SQLITE_INTERRUPT)
            connection_->RecordVerdict(error.message());
        connection_->Fail(error);
    }
    // The verdict is recorded now, so this reports it without checking again.
    RequireIntact();
}

void Database::StartIntegrityCheck()
{
    connection_->StartCheck();
}

bool Database::IntegrityCheckEnded() const
{
    return connection_->CheckEnded();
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
    if (!verdict.isEmpty() && verdict != QLatin1String("ok"))
        throw Error(Failure::Damaged, Describe(Failure::Damaged, connection_->Path(), verdict));
}

} // namespace platform::dao
