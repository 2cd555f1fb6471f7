// The file system the engine opens the program's files through: the system's own, with a watch
// over every database file and a mark in every journal.
//
// The engine holds the file's pages in its cache and, holding the file alone, trusts that cache
// between its writes. A copy put over the file while the program writes (a backup copied in
// place during the syncs of an entry) would then be written into from the old file's pages, and
// the write confirmed. So every write of the engine to a database file first looks at the file on
// the disk, beneath the cache: its header (which holds the page count, the free pages, the change
// counter and the write mark the program gives every write) and its size must be what the
// engine's own reads and writes left. Once a file is found otherwise, nothing more is written to
// it. A look that the disk fails to read refuses that write alone, as the disk's failure. A write
// of the engine's own that fails part way (a disk that fills up in the middle of a page, a file
// cut part way) leaves what reached the disk: the watch learns it again from the disk, so that the
// engine's own half-done write is never taken for someone else's. It learns it only while the
// program's write that failed goes on (at the failure, and at each write of the engine's taking
// it back at once): what the disk holds later may be anyone's, a copy put over the file meanwhile
// included. Where the disk cannot give it then, the watch has lost track of the file: every look
// from then on finds the file not as held, so that the file is opened anew (and a journal beside
// it judged) before anything more is written, and the engine's writes meanwhile are refused as the
// disk's failure, not another program's.
#include "platform/dao/Internal.h"

#include <QByteArray>
#include <QtEndian>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace platform::dao {

namespace {

// What each file the engine opens is to the program.
enum class Kind { Database, Journal, Other };

// One file the engine opened through this file system: the engine's file object, then the
// system's own file object right behind it, which does the reading and writing.
struct ShimFile
{
    sqlite3_file base;
    Kind kind;
    sqlite3_file *real;
    std::string name;
    // A database file's watch; a journal's database file, found when its header is written.
    FileWatch *watch = nullptr;
    // The lock the engine holds on a database file; read and written under OpenFilesMutex, as a
    // journal's writer looks for the file being written on another connection's thread.
    int lock = SQLITE_LOCK_NONE;
};

// The engine makes its file objects with room for ours and the system's right behind it.
constexpr std::size_t OwnSize = (sizeof(ShimFile) + alignof(std::max_align_t) - 1) /
                                alignof(std::max_align_t) * alignof(std::max_align_t);

sqlite3_vfs *System = nullptr;
sqlite3_vfs Watching;
sqlite3_io_methods Methods;

// The database files open, by name, to find the one a journal belongs to: of those open under
// its name, the one holding the lock that writing takes.
std::mutex OpenFilesMutex;
std::multimap<std::string, ShimFile *> OpenFiles;

// The size of a file open through the system's own file layer: SQLITE_OK, or the disk's error.
int SizeOnDisk(sqlite3_file *file, qint64 *size)
{
    sqlite3_int64 bytes = 0;
    const int rc = file->pMethods->xFileSize(file, &bytes);
    *size = bytes;
    return rc;
}

ShimFile *Shim(sqlite3_file *file)
{
    return reinterpret_cast<ShimFile *>(file);
}

FileWatch *DatabaseOfJournal(const ShimFile &journal)
{
    static const std::string suffix = JournalSuffix;
    if (journal.name.size() <= suffix.size())
        return nullptr;
    const std::string database = journal.name.substr(0, journal.name.size() - suffix.size());
    const std::lock_guard<std::mutex> guard(OpenFilesMutex);
    const auto [first, last] = OpenFiles.equal_range(database);
    for (auto it = first; it != last; ++it)
        if (it->second->lock >= SQLITE_LOCK_RESERVED)
            return it->second->watch;
    return nullptr;
}

int Close(sqlite3_file *file)
{
    ShimFile *shim = Shim(file);
    if (shim->kind == Kind::Database) {
        const std::lock_guard<std::mutex> guard(OpenFilesMutex);
        for (auto it = OpenFiles.begin(); it != OpenFiles.end(); ++it)
            if (it->second == shim) {
                OpenFiles.erase(it);
                break;
            }
    }
    const int rc = shim->real->pMethods ? shim->real->pMethods->xClose(shim->real) : SQLITE_OK;
    delete shim->watch;
    shim->~ShimFile();
    return rc;
}

int Read(sqlite3_file *file, void *buffer, int amount, sqlite3_int64 offset)
{
    ShimFile *shim = Shim(file);
    if (shim->watch)
        return shim->watch->EngineRead(buffer, amount, offset);
    return shim->real->pMethods->xRead(shim->real, buffer, amount, offset);
}

int Write(sqlite3_file *file, const void *buffer, int amount, sqlite3_int64 offset)
{
    ShimFile *shim = Shim(file);
    if (shim->watch)
        return shim->watch->EngineWrite(buffer, amount, offset);
    // A journal's header carries the mark of the write it is for, in the room the header leaves.
    if (shim->kind == Kind::Journal && offset == 0 && IsJournalHeader(amount)) {
        if (const FileWatch *database = DatabaseOfJournal(*shim)) {
            std::vector<unsigned char> marked(static_cast<const unsigned char *>(buffer),
                                              static_cast<const unsigned char *>(buffer) + amount);
            PutJournalMark(marked.data(), amount, *database);
            return shim->real->pMethods->xWrite(shim->real, marked.data(), amount, offset);
        }
    }
    return shim->real->pMethods->xWrite(shim->real, buffer, amount, offset);
}

int Truncate(sqlite3_file *file, sqlite3_int64 size)
{
    ShimFile *shim = Shim(file);
    if (shim->watch)
        return shim->watch->EngineTruncate(size);
    return shim->real->pMethods->xTruncate(shim->real, size);
}

int Sync(sqlite3_file *file, int flags)
{
    return Shim(file)->real->pMethods->xSync(Shim(file)->real, flags);
}

int FileSize(sqlite3_file *file, sqlite3_int64 *size)
{
    return Shim(file)->real->pMethods->xFileSize(Shim(file)->real, size);
}

void KeepLock(ShimFile *shim, int level)
{
    const std::lock_guard<std::mutex> guard(OpenFilesMutex);
    shim->lock = level;
}

int Lock(sqlite3_file *file, int level)
{
    ShimFile *shim = Shim(file);
    const int rc = shim->real->pMethods->xLock(shim->real, level);
    if (rc == SQLITE_OK)
        KeepLock(shim, level);
    return rc;
}

int Unlock(sqlite3_file *file, int level)
{
    ShimFile *shim = Shim(file);
    const int rc = shim->real->pMethods->xUnlock(shim->real, level);
    if (rc == SQLITE_OK)
        KeepLock(shim, level);
    return rc;
}

int CheckReservedLock(sqlite3_file *file, int *reserved)
{
    return Shim(file)->real->pMethods->xCheckReservedLock(Shim(file)->real, reserved);
}

int FileControl(sqlite3_file *file, int op, void *argument)
{
    ShimFile *shim = Shim(file);
    // The engine tells the file it is about to sync it, or that it would, where syncs are turned
    // off (PRAGMA synchronous=OFF): either way, every page of a taking back is written by now.
    if (op == SQLITE_FCNTL_SYNC && shim->watch)
        if (const int rc = shim->watch->EngineSyncing(); rc != SQLITE_OK)
            return rc;
    return shim->real->pMethods->xFileControl(shim->real, op, argument);
}

int SectorSize(sqlite3_file *file)
{
    return Shim(file)->real->pMethods->xSectorSize(Shim(file)->real);
}

int DeviceCharacteristics(sqlite3_file *file)
{
    return Shim(file)->real->pMethods->xDeviceCharacteristics(Shim(file)->real);
}

int ShmMap(sqlite3_file *file, int page, int pageSize, int extend, void volatile **memory)
{
    return Shim(file)->real->pMethods->xShmMap(Shim(file)->real, page, pageSize, extend, memory);
}

int ShmLock(sqlite3_file *file, int offset, int n, int flags)
{
    return Shim(file)->real->pMethods->xShmLock(Shim(file)->real, offset, n, flags);
}

void ShmBarrier(sqlite3_file *file)
{
    Shim(file)->real->pMethods->xShmBarrier(Shim(file)->real);
}

int ShmUnmap(sqlite3_file *file, int deleteFlag)
{
    return Shim(file)->real->pMethods->xShmUnmap(Shim(file)->real, deleteFlag);
}

int Fetch(sqlite3_file *file, sqlite3_int64 offset, int amount, void **pages)
{
    // Pages are read into the engine's cache through Read, where the watch sees them, never
    // mapped.
    *pages = nullptr;
    Q_UNUSED(file);
    Q_UNUSED(offset);
    Q_UNUSED(amount);
    return SQLITE_OK;
}

int Unfetch(sqlite3_file *file, sqlite3_int64 offset, void *page)
{
    Q_UNUSED(file);
    Q_UNUSED(offset);
    Q_UNUSED(page);
    return SQLITE_OK;
}

int Open(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
{
    auto *shim = new (file) ShimFile{};
    shim->base.pMethods = nullptr;
    shim->real = reinterpret_cast<sqlite3_file *>(reinterpret_cast<char *>(file) + OwnSize);
    shim->kind = (flags & SQLITE_OPEN_MAIN_DB)        ? Kind::Database
                 : (flags & SQLITE_OPEN_MAIN_JOURNAL) ? Kind::Journal
                                                      : Kind::Other;
    if (name)
        shim->name = name;
    const int rc = System->xOpen(System, name, shim->real, flags, outFlags);
    if (rc != SQLITE_OK || !shim->real->pMethods) {
        if (shim->real->pMethods)
            shim->real->pMethods->xClose(shim->real);
        shim->~ShimFile();
        file->pMethods = nullptr;
        return rc == SQLITE_OK ? SQLITE_CANTOPEN : rc;
    }
    if (shim->kind == Kind::Database) {
        shim->watch = new FileWatch(shim->real);
        const std::lock_guard<std::mutex> guard(OpenFilesMutex);
        OpenFiles.emplace(shim->name, shim);
    }
    shim->base.pMethods = &Methods;
    return SQLITE_OK;
}

int Delete(sqlite3_vfs *, const char *name, int syncFolder)
{
    return System->xDelete(System, name, syncFolder);
}

int Access(sqlite3_vfs *, const char *name, int flags, int *result)
{
    return System->xAccess(System, name, flags, result);
}

int FullPathname(sqlite3_vfs *, const char *name, int size, char *out)
{
    return System->xFullPathname(System, name, size, out);
}

void *DlOpen(sqlite3_vfs *, const char *name)
{
    return System->xDlOpen(System, name);
}

void DlError(sqlite3_vfs *, int size, char *message)
{
    System->xDlError(System, size, message);
}

void (*DlSym(sqlite3_vfs *, void *library, const char *symbol))(void)
{
    return System->xDlSym(System, library, symbol);
}

void DlClose(sqlite3_vfs *, void *library)
{
    System->xDlClose(System, library);
}

int Randomness(sqlite3_vfs *, int size, char *out)
{
    return System->xRandomness(System, size, out);
}

int Sleep(sqlite3_vfs *, int microseconds)
{
    return System->xSleep(System, microseconds);
}

int CurrentTime(sqlite3_vfs *, double *now)
{
    return System->xCurrentTime(System, now);
}

int GetLastError(sqlite3_vfs *, int size, char *message)
{
    return System->xGetLastError(System, size, message);
}

int CurrentTimeInt64(sqlite3_vfs *, sqlite3_int64 *now)
{
    return System->xCurrentTimeInt64(System, now);
}

int SetSystemCall(sqlite3_vfs *, const char *name, sqlite3_syscall_ptr call)
{
    return System->xSetSystemCall(System, name, call);
}

sqlite3_syscall_ptr GetSystemCall(sqlite3_vfs *, const char *name)
{
    return System->xGetSystemCall(System, name);
}

const char *NextSystemCall(sqlite3_vfs *, const char *name)
{
    return System->xNextSystemCall(System, name);
}

bool Register()
{
    System = sqlite3_vfs_find(nullptr);
    if (!System || System->iVersion < 3)
        return false;
    Methods = sqlite3_io_methods{3,
                                 Close,
                                 Read,
                                 Write,
                                 Truncate,
                                 Sync,
                                 FileSize,
                                 Lock,
                                 Unlock,
                                 CheckReservedLock,
                                 FileControl,
                                 SectorSize,
                                 DeviceCharacteristics,
                                 ShmMap,
                                 ShmLock,
                                 ShmBarrier,
                                 ShmUnmap,
                                 Fetch,
                                 Unfetch};
    Watching = sqlite3_vfs{3,
                           static_cast<int>(OwnSize) + System->szOsFile,
                           System->mxPathname,
                           nullptr,
                           "kestrova",
                           nullptr,
                           Open,
                           Delete,
                           Access,
                           FullPathname,
                           DlOpen,
                           DlError,
                           DlSym,
                           DlClose,
                           Randomness,
                           Sleep,
                           CurrentTime,
                           GetLastError,
                           CurrentTimeInt64,
                           SetSystemCall,
                           GetSystemCall,
                           NextSystemCall};
    return sqlite3_vfs_register(&Watching, 0) == SQLITE_OK;
}

} // namespace

const char *WatchingFileSystem()
{
    static const bool registered = Register();
    return registered ? Watching.zName : nullptr;
}

// ---------------------------------------------------------------------------------------------
// SystemFile

SystemFile::SystemFile(const QByteArray &name)
{
    if (!WatchingFileSystem() || name.isEmpty())
        return;
    storage_.resize((static_cast<std::size_t>(System->szOsFile) + sizeof(std::max_align_t) - 1) /
                    sizeof(std::max_align_t));
    auto *file = reinterpret_cast<sqlite3_file *>(storage_.data());
    int flags = 0;
    const int rc =
        System->xOpen(System, name.constData(), file, SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB, &flags);
    if (rc == SQLITE_OK && file->pMethods)
        file_ = file;
    else if (file->pMethods)
        file->pMethods->xClose(file);
}

SystemFile::~SystemFile()
{
    if (file_)
        file_->pMethods->xClose(file_);
}

int SystemFile::Read(void *into, int amount, qint64 offset) const
{
    return file_->pMethods->xRead(file_, into, amount, offset);
}

int SystemFile::Size(qint64 *size) const
{
    return SizeOnDisk(file_, size);
}

// ---------------------------------------------------------------------------------------------
// FileWatch

FileWatch::FileWatch(sqlite3_file *real) : real_(real) {}

FileWatch *FileWatch::Of(sqlite3 *handle)
{
    sqlite3_file *file = EngineFile(handle);
    if (!file || file->pMethods != &Methods)
        return nullptr;
    return Shim(file)->watch;
}

void FileWatch::Arm(quint64 device, quint64 inode)
{
    device_ = device;
    inode_ = inode;
    qint64 size = 0;
    size_ = SizeOnDisk(real_, &size) == SQLITE_OK ? size : -1;
    armed_ = true;
}

bool FileWatch::ReadDisk(unsigned char (&header)[HeaderSize]) const
{
    return real_->pMethods->xRead(real_, header, HeaderSize, 0) == SQLITE_OK;
}

int FileWatch::ReadDiskAt(void *into, int amount, qint64 offset) const
{
    return real_->pMethods->xRead(real_, into, amount, offset);
}

int FileWatch::DiskSize(qint64 *size) const
{
    return SizeOnDisk(real_, size);
}

bool FileWatch::Relearn()
{
    // What the disk holds after a write of the engine's own that failed is the engine's own
    // doing, however much of the write reached it: its header and size become what the watch
    // holds. Where the disk cannot give them, they are asked for again at the engine's next write
    // of the same write of the program's, and no later.
    qint64 size = 0;
    unsigned char header[HeaderSize] = {};
    if (SizeOnDisk(real_, &size) != SQLITE_OK)
        return false;
    const int rc = real_->pMethods->xRead(real_, header, HeaderSize, 0);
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
    Relearn();
}

void FileWatch::WriteEnded()
{
    // What the disk holds from now on may be anyone's: a failed write not learnt by now never is.
    if (relearn_)
        lost_ = true;
    relearn_ = false;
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
        const int rc = real_->pMethods->xRead(real_, into, amount, offset);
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
    const int rc = real_->pMethods->xRead(real_, buffer, amount, offset);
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

bool FileWatch::TakesTheMarkBack(const void *buffer, int amount, qint64 offset) const
{
    if (offset != 0 || amount < HeaderSize)
        return false;
    // The header on the disk: the one the engine's reads and writes left, or, before the engine
    // has read it (a journal played as the file is first read), the one the disk gives.
    unsigned char disk[HeaderSize] = {};
    if (heldValid_)
        std::memcpy(disk, held_, HeaderSize);
    else if (real_->pMethods->xRead(real_, disk, HeaderSize, 0) != SQLITE_OK)
        return false;
    const quint32 onDisk = qFromBigEndian<quint32>(disk + UserVersionAt);
    const quint32 written =
        qFromBigEndian<quint32>(static_cast<const unsigned char *>(buffer) + UserVersionAt);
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
    if (rc == SQLITE_OK)
        rc = MayWrite(SQLITE_IOERR_WRITE);
    if (rc != SQLITE_OK)
        return rc;
    rc = real_->pMethods->xWrite(real_, page.data(), static_cast<int>(page.size()), 0);
    if (rc != SQLITE_OK) {
        Failed();
        return rc;
    }
    ++writes_;
    std::memcpy(held_, page.data(), HeaderSize);
    heldValid_ = true;
    return SQLITE_OK;
}

int FileWatch::MayWrite(int refusal)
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
        return SQLITE_OK;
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
    if (const int refused = MayWrite(SQLITE_IOERR_WRITE); refused != SQLITE_OK)
        return refused;
    // The engine's taking back of a write (its journal played, at a start or after a write that
    // failed) puts the first page back with the mark of the write before, or none. That page
    // goes to the disk last, once every other page put back is on the disk (at the sync that ends
    // the taking back): until then the file's first page keeps the mark of the write being taken
    // back, which proves the journal the file's own should the taking back be cut short itself.
    if (TakesTheMarkBack(buffer, amount, offset)) {
        deferred_.assign(static_cast<const unsigned char *>(buffer),
                         static_cast<const unsigned char *>(buffer) + amount);
        return SQLITE_OK;
    }
    // A write over the first page put back replaces it.
    if (offset < static_cast<qint64>(deferred_.size()))
        deferred_.clear();
    const int rc = real_->pMethods->xWrite(real_, buffer, amount, offset);
    if (rc != SQLITE_OK) {
        // Part of the write may be on the disk (the system wrote some of it, then the disk was
        // full): the file is as the engine left it, whatever that is.
        Failed();
        return rc;
    }
    ++writes_;
    if (offset == 0 && amount >= HeaderSize) {
        std::memcpy(held_, buffer, HeaderSize);
        heldValid_ = true;
    }
    size_ = std::max(size_, offset + amount);
    return rc;
}

int FileWatch::EngineTruncate(qint64 size)
{
    if (const int refused = MayWrite(SQLITE_IOERR_TRUNCATE); refused != SQLITE_OK)
        return refused;
    if (size < static_cast<qint64>(deferred_.size()))
        deferred_.clear();
    const int rc = real_->pMethods->xTruncate(real_, size);
    if (rc != SQLITE_OK) {
        // The file may have been cut, or cut part way, before the system failed.
        Failed();
        return rc;
    }
    ++writes_;
    size_ = size;
    return rc;
}

} // namespace platform::dao
