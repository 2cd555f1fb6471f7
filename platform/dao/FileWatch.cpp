// The watch over one database file beneath the engine: rules 5, 9, 10, 11 and 12 of Journal.h.
//
// The engine holds the file's pages in its cache and, holding the file alone, trusts that cache
// between its writes. A copy put over the file while the program writes (a backup copied in
// place during the syncs of an entry) would then be written into from the old file's pages, and
// the write confirmed. So every write of the engine to a database file first looks at the file on
// the disk, beneath the cache, and once a file is found otherwise, nothing more is written to it.
#include "platform/dao/FileWatch.h"
#include "platform/dao/Format.h"
#include "platform/dao/SystemFiles.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace platform::dao {

namespace {

// The system's errors that the engine took on this thread (FileWatch::SystemErrorTaken).
thread_local quint64 ErrorsTaken = 0;

// The watches of the database files the engine has open, the newest last, by which a refusal that
// names a file reads what reached it (FileWatch::WhatReachedFile).
std::mutex WatchesGuard;
std::vector<const FileWatch *> Watches;

} // namespace

FileWatch::FileWatch(sqlite3_file *real, std::string name) : real_(real), name_(std::move(name))
{
    const std::lock_guard<std::mutex> lock(WatchesGuard);
    Watches.push_back(this);
}

FileWatch::~FileWatch()
{
    const std::lock_guard<std::mutex> lock(WatchesGuard);
    Watches.erase(std::remove(Watches.begin(), Watches.end(), this), Watches.end());
}

void FileWatch::WorkBegun(bool inTransaction)
{
    // A step of a transaction of the caller's belongs to it: what its earlier steps changed stays
    // with it, written or held by the engine for the commit.
    if (inTransaction) {
        reached_.own = true;
        reached_.spans = true;
        return;
    }
    reached_ = Reached{};
    reached_.own = true;
}

Written FileWatch::WhatReached() const
{
    if (reached_.spans || reached_.unknown)
        return Written::Maybe;
    if (reached_.writes == 0)
        return Written::Nothing;
    if (!reached_.own)
        return Written::TakingBack;
    return reached_.writes == reached_.mark ? Written::MarkAlone : Written::Maybe;
}

Written FileWatch::WhatReachedFile(const QString &path)
{
    // The engine opened the file by its full name, every link followed. (Looked up with the
    // system's realpath rather than Qt's look, which a sandbox that refuses statx takes for no
    // file.)
    const QByteArray given = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    char resolved[PATH_MAX] = {};
    const std::string name =
        ::realpath(given.constData(), resolved) ? std::string(resolved) : given.toStdString();
    const std::lock_guard<std::mutex> lock(WatchesGuard);
    for (auto it = Watches.rbegin(); it != Watches.rend(); ++it)
        if ((*it)->name_ == name)
            return (*it)->WhatReached();
    return Written::Nothing;
}

FileWatch::Replaced FileWatch::BeforeChange(int amount, qint64 offset) const
{
    // Within the program's own writes, a write or cut handed to the system counts as reaching the
    // file, a failed one included: part of it may be on the disk, and what such a write changed is
    // taken back from its journal, of which no refusal tells that it wrote. Outside them (the
    // engine taking a change back as it reads the file, the switch from a write-ahead log), a
    // refusal tells what reached the file by its bytes, so what the write is to replace is read
    // first, straight from the system's file: a disk that fails that read fails no step of the
    // engine's.
    Replaced before;
    if (writing_)
        return before;
    before.looked = true;
    if (SizeOnDisk(real_, &before.size) != SQLITE_OK)
        return before;
    before.bytes.resize(static_cast<std::size_t>(amount));
    const int rc =
        amount > 0 ? real_->pMethods->xRead(real_, before.bytes.data(), amount, offset) : SQLITE_OK;
    before.known = rc == SQLITE_OK || rc == SQLITE_IOERR_SHORT_READ;
    return before;
}

void FileWatch::Record(bool done, const Replaced &before, const void *buffer, int amount, qint64 offset,
                       qint64 size)
{
    const bool cut = size >= 0;
    bool changed = true;
    if (!before.looked) {
        changed = true;
    } else if (!before.known) {
        // What was there is not known: a write or cut that the system took changed it, as far as
        // anyone can tell; what one that it refused left, nobody can.
        if (!done) {
            reached_.unknown = true;
            return;
        }
    } else if (done) {
        changed = cut ? size != before.size
                      : offset + amount > before.size ||
                            std::memcmp(before.bytes.data(), buffer, before.bytes.size()) != 0;
    } else {
        // A write or cut that the system refused may have changed part of what it was to change (a
        // disk that filled up part way), or nothing (a refusal at its first byte, a cut that a full
        // copy-on-write file system refused): the file's size and bytes there tell.
        qint64 now = -1;
        std::vector<unsigned char> bytes(before.bytes.size());
        const int rc = cut ? SQLITE_OK : real_->pMethods->xRead(real_, bytes.data(), amount, offset);
        if (SizeOnDisk(real_, &now) != SQLITE_OK || (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ)) {
            reached_.unknown = true;
            return;
        }
        changed = now != before.size || bytes != before.bytes;
    }
    if (changed)
        ++reached_.writes;
}

void FileWatch::Arm(quint64 device, quint64 inode)
{
    device_ = device;
    inode_ = inode;
    qint64 size = 0;
    size_ = SizeOnDisk(real_, &size) == SQLITE_OK ? size : -1;
    armed_ = true;
}

int FileWatch::ReadReal(void *into, int amount, qint64 offset) const
{
    const int rc = real_->pMethods->xRead(real_, into, amount, offset);
    if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ)
        ReadFailed();
    return rc;
}

bool FileWatch::ReadDisk(unsigned char (&header)[HeaderSize]) const
{
    return ReadReal(header, HeaderSize, 0) == SQLITE_OK;
}

int FileWatch::ReadDiskAt(void *into, int amount, qint64 offset) const
{
    return ReadReal(into, amount, offset);
}

int FileWatch::DiskSize(qint64 *size) const
{
    return SizeOnDisk(real_, size);
}

bool FileWatch::Relearn()
{
    // What the disk holds after a write of the engine's own that failed is the engine's own
    // doing (rule 9): its header and size become what the watch holds. Where the disk cannot give
    // them, they are asked for again at the engine's next write of the same write of the
    // program's, and no later.
    qint64 size = 0;
    unsigned char header[HeaderSize] = {};
    if (SizeOnDisk(real_, &size) != SQLITE_OK)
        return false;
    const int rc = ReadReal(header, HeaderSize, 0);
    if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ)
        return false;
    std::memcpy(held_, header, HeaderSize);
    heldValid_ = size >= HeaderSize;
    size_ = size;
    relearn_ = false;
    return true;
}

void FileWatch::Failed()
{
    ++writes_;
    relearn_ = true;
    // Outside a write of the program's (the engine taking a write back as it reads the file), what
    // the disk cannot give at the failure is never learnt: what it gives later may be anyone's.
    if (!Relearn() && !writing_)
        WriteEnded();
}

void FileWatch::WriteEnded()
{
    // What the disk holds from now on may be anyone's: a failed write not learnt by now never is.
    if (relearn_)
        lost_ = true;
    relearn_ = false;
    writing_ = false;
}

bool FileWatch::DiskAsHeld(int *readError) const
{
    if (readError)
        *readError = SQLITE_OK;
    // A watch that lost track of the file, or has yet to learn what a failed write left, holds
    // nothing the file can be compared with.
    if (lost_ || relearn_ || !heldValid_ || size_ < HeaderSize)
        return false;
    // The size is seen by reading, without a further call for the file's status: the last byte
    // the engine holds is there, and none past it. A file cut short reads short at its last byte;
    // a file lengthened has a byte past it. A read short of what it asked for is the file's
    // length; any other failure is the disk's, and tells nothing of the file.
    const auto read = [this, readError](void *into, int amount, qint64 offset) {
        const int rc = ReadReal(into, amount, offset);
        if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ && readError)
            *readError = rc;
        return rc;
    };
    unsigned char header[HeaderSize] = {};
    if (read(header, HeaderSize, 0) != SQLITE_OK || std::memcmp(header, held_, HeaderSize) != 0)
        return false;
    unsigned char byte = 0;
    return read(&byte, 1, size_ - 1) == SQLITE_OK && read(&byte, 1, size_) == SQLITE_IOERR_SHORT_READ;
}

int FileWatch::EngineRead(void *buffer, int amount, qint64 offset)
{
    const int rc = ReadReal(buffer, amount, offset);
    // What the engine read of the header when it opened the file. Once the file is the
    // program's, only the engine's own writes change what it holds: a header read later that is
    // otherwise was written by someone else, and the next write finds it so.
    if (!armed_ && offset == 0 && amount >= HeaderSize &&
        (rc == SQLITE_OK || rc == SQLITE_IOERR_SHORT_READ)) {
        std::memcpy(held_, buffer, HeaderSize);
        heldValid_ = true;
    }
    // The first page put back but not yet on the disk reads as the engine wrote it.
    const auto deferred = static_cast<qint64>(deferred_.size());
    if (rc == SQLITE_OK && offset < deferred)
        std::memcpy(buffer, deferred_.data() + offset,
                    static_cast<std::size_t>(std::min<qint64>(amount, deferred - offset)));
    return rc;
}

void FileWatch::JournalImageRead(const void *image, int amount)
{
    commit_.takingBack = true;
    journalImage_.assign(static_cast<const unsigned char *>(image),
                         static_cast<const unsigned char *>(image) + amount);
}

bool FileWatch::PutsBackTheImageRead(const void *buffer, int amount) const
{
    return !journalImage_.empty() && journalImage_.size() == static_cast<std::size_t>(amount) &&
           std::memcmp(buffer, journalImage_.data(), journalImage_.size()) == 0;
}

bool FileWatch::TakesTheMarkBack(const void *buffer, int amount, qint64 offset) const
{
    // Only a page the engine puts back from the journal is a taking back's: it writes the image it
    // has just read. The pages of any other write (a write-ahead log's written into the file, for
    // one, whose first page may hold another user version) go to the disk as they come.
    if (offset != 0 || amount < HeaderSize || !PutsBackTheImageRead(buffer, amount))
        return false;
    // The header on the disk: the one the engine's reads and writes left, or, where none is held,
    // the one the disk gives.
    unsigned char disk[HeaderSize] = {};
    if (heldValid_)
        std::memcpy(disk, held_, HeaderSize);
    else if (ReadReal(disk, HeaderSize, 0) != SQLITE_OK)
        return false;
    const quint32 onDisk = NumberAt(disk, UserVersionAt);
    const quint32 written = NumberAt(static_cast<const unsigned char *>(buffer), UserVersionAt);
    return onDisk != 0 && written != onDisk && (plannedMark_ == 0 || written != plannedMark_);
}

int FileWatch::EngineSyncing()
{
    if (deferred_.empty())
        return SQLITE_OK;
    // Every other page put back goes to the disk first, then the first page, after the look that
    // every write of the engine's takes: a copy put over the file during the sync gets nothing of
    // the file it replaced, and the journal stays to take the write back. The sync comes here even
    // where the engine syncs nothing: the first page is then on the disk before the journal is
    // ended, as every other page of the taking back is.
    const std::vector<unsigned char> page = std::move(deferred_);
    deferred_.clear();
    int rc = real_->pMethods->xSync(real_, SQLITE_SYNC_NORMAL);
    if (rc != SQLITE_OK)
        return Refused(rc);
    rc = MayWrite(SQLITE_IOERR_WRITE, true);
    if (rc != SQLITE_OK)
        return rc;
    const Replaced before = BeforeChange(static_cast<int>(page.size()), 0);
    rc = real_->pMethods->xWrite(real_, page.data(), static_cast<int>(page.size()), 0);
    if (rc != SQLITE_OK) {
        Refused(rc);
        const int error = errno;
        Record(false, before, page.data(), static_cast<int>(page.size()), 0);
        Failed();
        errno = error;
        return rc;
    }
    Record(true, before, page.data(), static_cast<int>(page.size()), 0);
    ++writes_;
    std::memcpy(held_, page.data(), HeaderSize);
    heldValid_ = true;
    return SQLITE_OK;
}

int FileWatch::MayWrite(int refusal, bool takingBack)
{
    if (metOther_.load(std::memory_order_acquire))
        return refusal;
    if (!armed_)
        return SQLITE_OK;
    // A watch that lost track of the file cannot tell who wrote it: the write fails as the disk's,
    // which failed to tell.
    if (lost_)
        return refusal;
    if (relearn_ && !Relearn())
        return SQLITE_IOERR_READ;
    int readError = SQLITE_OK;
    if (DiskAsHeld(&readError))
        return JournalInPlace(takingBack);
    // A disk that cannot be read says nothing of who wrote the file: the write fails as the
    // disk's, and the journal stays beside the file it was written for, which the engine takes
    // the write back from (at once, or at the next start).
    if (readError != SQLITE_OK)
        return readError;
    metOther_.store(true, std::memory_order_release);
    return refusal;
}

int FileWatch::EngineWrite(const void *buffer, int amount, qint64 offset)
{
    if (const int refused = MayWrite(SQLITE_IOERR_WRITE, PutsBackTheImageRead(buffer, amount));
        refused != SQLITE_OK)
        return refused;
    // The engine's taking back of a write puts the first page back with the mark of the write
    // before, or none: that page goes to the disk last, at the sync that ends the taking back
    // (rule 5).
    const bool takesTheMarkBack = TakesTheMarkBack(buffer, amount, offset);
    journalImage_.clear();
    if (takesTheMarkBack) {
        deferred_.assign(static_cast<const unsigned char *>(buffer),
                         static_cast<const unsigned char *>(buffer) + amount);
        return SQLITE_OK;
    }
    // A write over the first page put back replaces it.
    if (offset < static_cast<qint64>(deferred_.size()))
        deferred_.clear();
    commit_.fileWritten = true;
    commit_.fileSynced = false;
    const Replaced before = BeforeChange(amount, offset);
    const int rc = real_->pMethods->xWrite(real_, buffer, amount, offset);
    if (rc != SQLITE_OK) {
        // Part of the write may be on the disk (the system wrote some of it, then the disk was
        // full): the file is as the engine left it, whatever that is. The system's error, as the
        // layer recorded it, is kept, and errno through the look at what it left.
        Refused(rc);
        const int error = errno;
        Record(false, before, buffer, amount, offset);
        Failed();
        errno = error;
        return rc;
    }
    Record(true, before, buffer, amount, offset);
    ++writes_;
    if (offset == 0 && amount >= HeaderSize) {
        std::memcpy(held_, buffer, HeaderSize);
        heldValid_ = true;
    }
    size_ = std::max(size_, offset + amount);
    return rc;
}

sqlite::Error FileWatch::WithSystemRefusal(const sqlite::Error &error)
{
    const sqlite::Error own = WithOwnSystemError(error);
    const int refusal = TakeSystemRefusal();
    if ((own.code() & 0xff) == SQLITE_IOERR && own.systemError() == 0 && refusal != 0)
        return sqlite::Error(own.code(), own.message(), refusal);
    return own;
}

int FileWatch::SystemErrorTaken(int error)
{
    ++ErrorsTaken;
    return error;
}

quint64 FileWatch::SystemErrorsTaken()
{
    return ErrorsTaken;
}

sqlite::Error FileWatch::WithOwnSystemError(const sqlite::Error &error) const
{
    if (!writing_ || error.systemError() == 0 || SystemErrorsTaken() != takenAtWrite_)
        return error;
    return sqlite::Error(error.code(), error.message());
}

int FileWatch::Refused(int rc)
{
    const int error = errno;
    SystemRefused(WriteError(real_, rc));
    errno = error;
    return rc;
}

int FileWatch::EngineTruncate(qint64 size)
{
    if (const int refused = MayWrite(SQLITE_IOERR_TRUNCATE); refused != SQLITE_OK)
        return refused;
    if (size < static_cast<qint64>(deferred_.size()))
        deferred_.clear();
    commit_.fileWritten = true;
    commit_.fileSynced = false;
    const Replaced before = BeforeChange(0, 0);
    const int rc = real_->pMethods->xTruncate(real_, size);
    if (rc != SQLITE_OK) {
        // The file may have been cut, or cut part way, before the system failed.
        Refused(rc);
        const int error = errno;
        Record(false, before, nullptr, 0, 0, size);
        Failed();
        errno = error;
        return rc;
    }
    Record(true, before, nullptr, 0, 0, size);
    ++writes_;
    size_ = size;
    return rc;
}

JournalPlace FileWatch::KeepJournal()
{
    return KeepJournalAtItsName(name_ + JournalSuffix, journal_);
}

void FileWatch::JournalClosed(KeptFile *journal)
{
    if (journal_ == journal)
        journal_ = nullptr;
}

int FileWatch::JournalInPlace(bool takingBack)
{
    // The engine has no journal open (it opens one at its name as a write begins), or keeps none.
    if (!journal_)
        return SQLITE_OK;
    const JournalPlace place = KeepJournal();
    if (place.outcome == JournalPlace::AtItsName || place.outcome == JournalPlace::MadeAgain)
        return SQLITE_OK;
    // No journal at its name, and none can be made there: a start after a crash would not find
    // the one the engine writes through. A write that has not reached the file yet is refused,
    // and the engine takes it back, writing nothing but what the file holds already; a write that
    // has reached the file goes on to its end, as refusing it would leave the file half written
    // for certain (rule 12).
    if (takingBack || writes_ != writesAtJournal_)
        return SQLITE_OK;
    journalRefused_.store(true, std::memory_order_release);
    return SQLITE_IOERR_WRITE;
}

void FileWatch::FileSynced()
{
    commit_.fileSynced = commit_.fileWritten;
}

void FileWatch::JournalCleared()
{
    commit_.cleared = commit_.fileSynced && !commit_.takingBack;
    commit_.lasting = false;
    commit_.clearHeld = true;
}

void FileWatch::JournalSynced()
{
    // Only a sync that covered the cleared header, written since any sync that failed, puts it on
    // the disk: one after a failure, with nothing written again, proves nothing.
    if (commit_.clearHeld)
        commit_.lasting = commit_.cleared;
    commit_.clearHeld = false;
}

void FileWatch::JournalSyncFailed()
{
    commit_.lasting = false;
    commit_.clearHeld = false;
}

int FileWatch::EngineSync()
{
    // A sync ends the write's changes of the file, which its journal must be there to take back
    // until then: a journal removed since the last write is made again at its name first. Where
    // it cannot be, the sync goes on all the same, since the file is written already (rule 12).
    if (armed_ && journal_)
        KeepJournal();
    return SQLITE_OK;
}

} // namespace platform::dao
