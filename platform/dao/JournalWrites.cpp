// The engine's writes and syncs of a journal, passed on to the system's file: its header marked,
// cleared only where still as written, and a cleared header that the disk has not kept written
// again until it has (JournalWrites.h).
#include "platform/dao/JournalWrites.h"
#include "platform/dao/BesideNames.h"
#include "platform/dao/Dao.h"
#include "platform/dao/FileSystem.h"
#include "platform/dao/FileWatch.h"
#include "platform/dao/SystemFiles.h"

#include <QString>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace platform::dao {

void OwedHeader::Wrote(const void *buffer, int amount, qint64 offset)
{
    if (ClearsJournalHeader(buffer, amount, offset)) {
        Q_ASSERT(amount <= ClearedHeaderMost);
        state_ = State::Held;
        amount_ = amount;
    } else if (offset < ClearedHeaderMost) {
        state_ = State::None;
    }
}

void OwedHeader::Synced(bool went)
{
    // A sync that goes through with nothing written again since one that failed puts nothing of
    // the header on the disk: it stays owed.
    if (state_ == State::Held)
        state_ = went ? State::None : State::Owed;
}

namespace {

// A write or a sync of a journal that the system refused, failing with rc: the system's error, as
// its file layer recorded it, is kept by the watch of the journal's database file.
void Refused(const KeptFile &file, int rc)
{
    const int error = errno;
    if (FileWatch *database = WatchOfJournal(file))
        database->SystemRefused(WriteError(file.real, rc));
    errno = error;
}

// Whether the engine may clear the header of the journal it wrote, as a write ends (rule 12): the
// journal open still begins as the engine wrote it. A backup put back with its journal, copied
// over the two in place (the same files, their contents replaced) after the write's last change of
// the file, would otherwise have its journal cleared, and removed as the file is let go. The file
// itself is not looked at: a copy of it put back alone leaves the journal the engine's own, which
// is cleared, so that the start that opens the copy finds no other file's journal beside it.
bool MayClearHeader(const KeptFile &file, const JournalKept &journal)
{
    return !journal.head.Known() || journal.head.StillIn(file.real);
}

int Write(KeptFile &file, JournalKept &journal, const void *buffer, int amount, qint64 offset)
{
    std::vector<unsigned char> marked;
    // A journal's header carries the mark of the write it is for, in the room the header leaves.
    if (offset == 0 && IsJournalHeader(amount)) {
        if (FileWatch *database = WatchOfJournal(file)) {
            // A write begins (rule 12).
            database->JournalBegun();
            marked.assign(static_cast<const unsigned char *>(buffer),
                          static_cast<const unsigned char *>(buffer) + amount);
            PutJournalMark(marked.data(), amount, *database);
            buffer = marked.data();
        }
    } else if (ClearsJournalHeader(buffer, amount, offset) && !MayClearHeader(file, journal)) {
        // Another journal, put over the one written, is left as it is, for the start that opens the
        // file at the path to judge (rule 6). The engine takes it as cleared; nothing of the header
        // cleared before is owed.
        journal.cleared.Forget();
        return SQLITE_OK;
    }
    const int rc = file.real->pMethods->xWrite(file.real, buffer, amount, offset);
    if (rc == SQLITE_OK) {
        journal.head.Wrote(buffer, amount, offset);
        journal.cleared.Wrote(buffer, amount, offset);
        if (ClearsJournalHeader(buffer, amount, offset))
            if (FileWatch *database = WatchOfJournal(file))
                database->JournalCleared();
    } else {
        journal.head.Failed(offset);
        Refused(file, rc);
    }
    return rc;
}

// The owed cleared header written again, where it is owed, then the journal synced.
int Sync(KeptFile &file, JournalKept &journal, int flags)
{
    if (journal.cleared.Owed())
        if (const int rc = Write(file, journal, journal.cleared.Bytes(), journal.cleared.Amount(), 0);
            rc != SQLITE_OK)
            return rc;
    const int rc = file.real->pMethods->xSync(file.real, flags);
    journal.cleared.Synced(rc == SQLITE_OK);
    FileWatch *database = WatchOfJournal(file);
    if (rc != SQLITE_OK) {
        Refused(file, rc);
        if (database)
            database->JournalSyncFailed();
    } else if (database) {
        database->JournalSynced();
    }
    return rc;
}

std::mutex LeftOwedMutex;
// The engine's code and the system's error of the failure of the last close that left a cleared
// header owed.
std::optional<std::pair<int, int>> LeftOwed;

} // namespace

int WriteJournal(KeptFile &file, JournalKept &journal, const void *buffer, int amount, qint64 offset)
{
    // Refused, the payment refuses the write with it, and the header stays owed.
    if (journal.cleared.Owed())
        if (const int rc = Sync(file, journal, SQLITE_SYNC_NORMAL); rc != SQLITE_OK)
            return rc;
    return Write(file, journal, buffer, amount, offset);
}

int SyncJournal(KeptFile &file, JournalKept &journal, int flags)
{
    return Sync(file, journal, flags);
}

void CloseJournal(KeptFile &file, JournalKept &journal)
{
    if (!journal.cleared.Owed())
        return;
    if (const int rc = Sync(file, journal, SQLITE_SYNC_NORMAL); rc != SQLITE_OK) {
        const std::lock_guard<std::mutex> guard(LeftOwedMutex);
        LeftOwed = std::pair{rc, WriteError(file.real, rc)};
    }
}

std::optional<DiskFailedAfterStore> TakeLeftOwedAtClose()
{
    std::optional<std::pair<int, int>> left;
    {
        const std::lock_guard<std::mutex> guard(LeftOwedMutex);
        left = std::exchange(LeftOwed, std::nullopt);
    }
    if (!left)
        return std::nullopt;
    const auto [rc, error] = *left;
    const QString engine = QString::fromUtf8(sqlite3_errstr(rc));
    return DiskFailedAfterStore{
        error != 0 ? QStringLiteral("%1: %2").arg(engine, QString::fromLocal8Bit(std::strerror(error)))
                   : engine,
        false, error};
}

} // namespace platform::dao
