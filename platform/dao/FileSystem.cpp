// The file system the engine opens the program's files through: the system's own, with a watch
// (FileWatch.cpp) over every database file and a mark in every journal (Journal.cpp). Each file
// the engine opens is passed on to the system's own file layer; a database file's reads, writes
// and cuts go through its watch, a journal's header takes the mark of its write on the way
// (rule 4 of the write marks, Journal.h), a journal removed from its name is made again there
// (rule 23), and what a write to a write-ahead log replaces is kept while a start may have to put
// the log back (rule 14, Log.h). A read of any of them that the disk fails is counted in the
// database file's watch, which tells the disk's failure from damage.
#include "platform/dao/FileSystem.h"
#include "platform/dao/FileChecks.h"
#include "platform/dao/FileWatch.h"
#include "platform/dao/Format.h"
#include "platform/dao/Journal.h"
#include "platform/dao/Log.h"

#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform::dao {

namespace {

// What each file the engine opens is to the program.
enum class Kind { Database, Journal, Log, Other };

// One file the engine opened through this file system: the engine's file object, then the
// system's own file object right behind it, which does the reading and writing.
struct ShimFile
{
    sqlite3_file base;
    Kind kind;
    sqlite3_file *real;
    std::string name;
    // A database file's watch; none for a journal or a log, whose database file's watch
    // DatabaseOf finds.
    FileWatch *watch = nullptr;
    // The device and file number of the file the system opened, where it could tell: a log is put
    // back only into the file the engine wrote through (rule 14, Log.h).
    std::optional<std::pair<quint64, quint64>> identity;
    // The lock the engine holds on a database file; read and written under OpenFilesMutex, as a
    // journal's writer looks for the file being written on another connection's thread.
    int lock = SQLITE_LOCK_NONE;
    // A journal the engine writes through: the watch of its database file, which looks that it is
    // at its name (rule 23), until either is closed; and, once it has been made again at its name,
    // the system's file object for it, which real then points into.
    FileWatch *keptBy = nullptr;
    std::vector<std::max_align_t> madeAgain;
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

// The system's open call, which the system's file layer opens every file through, and the name
// of the file that this thread's engine is opening now, with the device and file number of the
// file the system opened under that name.
using OpenCall = int (*)(const char *, int, int);
OpenCall SystemOpen = nullptr;
thread_local const char *Opening = nullptr;
thread_local std::optional<std::pair<quint64, quint64>> Opened;

int OpenAndKnow(const char *name, int flags, int mode)
{
    const int fd = SystemOpen(name, flags, mode);
    struct stat info = {};
    if (fd >= 0 && Opening && std::strcmp(name, Opening) == 0)
        Opened = ::fstat(fd, &info) == 0
                     ? std::optional<std::pair<quint64, quint64>>(std::make_pair(
                           static_cast<quint64>(info.st_dev), static_cast<quint64>(info.st_ino)))
                     : std::nullopt;
    return fd;
}

ShimFile *Shim(sqlite3_file *file)
{
    return reinterpret_cast<ShimFile *>(file);
}

// The watch of the database file that a file beside it (its journal, its log) is kept for: of
// those open under its name, the one whose lock is at least the one given (a write's for a
// journal, a read's for a log).
FileWatch *DatabaseOf(const ShimFile &beside, const char *suffix, int lock)
{
    const std::size_t length = std::strlen(suffix);
    if (beside.name.size() <= length)
        return nullptr;
    const std::string database = beside.name.substr(0, beside.name.size() - length);
    const std::lock_guard<std::mutex> guard(OpenFilesMutex);
    const auto [first, last] = OpenFiles.equal_range(database);
    for (auto it = first; it != last; ++it)
        if (it->second->lock >= lock)
            return it->second->watch;
    return nullptr;
}

FileWatch *DatabaseOfJournal(const ShimFile &journal)
{
    return DatabaseOf(journal, JournalSuffix, SQLITE_LOCK_RESERVED);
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
        if (sqlite3_file *journal = shim->watch->Journal())
            Shim(journal)->keptBy = nullptr;
    }
    if (shim->keptBy)
        shim->keptBy->JournalClosed(file);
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
    const int rc = shim->real->pMethods->xRead(shim->real, buffer, amount, offset);
    // The engine reads a journal's page images only to put them back into the database file: the
    // file's watch learns each, to know a taking back's first page when it comes (rule 5 of the
    // write marks, Journal.h). Its other reads of a journal are of a header's fields.
    if (shim->kind == Kind::Journal && rc == SQLITE_OK && amount >= static_cast<int>(MinPageSize))
        if (FileWatch *database = DatabaseOfJournal(*shim))
            database->JournalImageRead(buffer, amount);
    if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) {
        FileWatch *database = shim->kind == Kind::Journal
                                  ? DatabaseOf(*shim, JournalSuffix, SQLITE_LOCK_SHARED)
                              : shim->kind == Kind::Log ? DatabaseOf(*shim, LogSuffix, SQLITE_LOCK_SHARED)
                                                        : nullptr;
        if (database)
            database->ReadFailed();
    }
    return rc;
}

int Write(sqlite3_file *file, const void *buffer, int amount, sqlite3_int64 offset)
{
    ShimFile *shim = Shim(file);
    if (shim->watch)
        return shim->watch->EngineWrite(buffer, amount, offset);
    // A journal's header carries the mark of the write it is for, in the room the header leaves.
    if (shim->kind == Kind::Journal && offset == 0 && IsJournalHeader(amount)) {
        if (FileWatch *database = DatabaseOfJournal(*shim)) {
            // A write begins (rule 24).
            database->JournalBegun();
            std::vector<unsigned char> marked(static_cast<const unsigned char *>(buffer),
                                              static_cast<const unsigned char *>(buffer) + amount);
            PutJournalMark(marked.data(), amount, *database);
            return shim->real->pMethods->xWrite(shim->real, marked.data(), amount, offset);
        }
    }
    if (shim->kind == Kind::Log)
        if (const int rc =
                LogTakeOver::Writing(shim->name.c_str(), shim->real, shim->identity, amount, offset);
            rc != SQLITE_OK)
            return rc;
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
    ShimFile *shim = Shim(file);
    if (shim->watch)
        if (const int rc = shim->watch->EngineSync(); rc != SQLITE_OK)
            return rc;
    return shim->real->pMethods->xSync(shim->real, flags);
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
                 : (flags & SQLITE_OPEN_WAL)          ? Kind::Log
                                                      : Kind::Other;
    if (name)
        shim->name = name;
    Opening = name;
    Opened.reset();
    const int rc = System->xOpen(System, name, shim->real, flags, outFlags);
    Opening = nullptr;
    shim->identity = Opened;
    if (rc != SQLITE_OK || !shim->real->pMethods) {
        if (shim->real->pMethods)
            shim->real->pMethods->xClose(shim->real);
        shim->~ShimFile();
        file->pMethods = nullptr;
        return rc == SQLITE_OK ? SQLITE_CANTOPEN : rc;
    }
    if (shim->kind == Kind::Log)
        LogTakeOver::Opened(shim->name.c_str(), shim->identity);
    if (shim->kind == Kind::Database) {
        shim->watch = new FileWatch(shim->real, shim->name);
        const std::lock_guard<std::mutex> guard(OpenFilesMutex);
        OpenFiles.emplace(shim->name, shim);
    }
    shim->base.pMethods = &Methods;
    // A journal opened to be written (for a write, or to take one back, after which the engine
    // holding the file alone keeps it open for the writes to come) is the one the engine writes
    // the file's changes through (rule 23).
    if (shim->kind == Kind::Journal && (flags & SQLITE_OPEN_READWRITE))
        if (FileWatch *database = DatabaseOfJournal(*shim)) {
            shim->keptBy = database;
            database->JournalOpened(&shim->base);
        }
    return SQLITE_OK;
}

int Delete(sqlite3_vfs *, const char *name, int syncFolder)
{
    // The engine removes a log only once the whole of it is in the file (rule 14, Log.h), and
    // removes only the log it opened and wrote through (rule 21).
    if (name && std::string_view(name).ends_with(LogSuffix) && !LogTakeOver::MayRemove(name))
        return SQLITE_IOERR_DELETE;
    return System->xDelete(System, name, syncFolder);
}

int Access(sqlite3_vfs *, const char *name, int flags, int *result)
{
    // Another file left at the name of a log that the engine came to remove is no log of its own:
    // the engine, which would take it up as one at its next transaction, finds none (rule 21).
    if (name && flags == SQLITE_ACCESS_EXISTS && std::string_view(name).ends_with(LogSuffix) &&
        LogTakeOver::LeftThere(name)) {
        *result = 0;
        return SQLITE_OK;
    }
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
    // Every file the system's file layer opens is opened through the system's open call, which the
    // layer lets a program put its own before: the file system learns which file the engine opened
    // under a name, which a look at the name afterwards cannot tell.
    SystemOpen = reinterpret_cast<OpenCall>(System->xGetSystemCall(System, "open"));
    if (!SystemOpen || System->xSetSystemCall(
                           System, "open", reinterpret_cast<sqlite3_syscall_ptr>(&OpenAndKnow)) != SQLITE_OK)
        SystemOpen = nullptr;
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

// Room for one of the system's file objects.
std::vector<std::max_align_t> RoomForASystemFile()
{
    return std::vector<std::max_align_t>(
        (static_cast<std::size_t>(System->szOsFile) + sizeof(std::max_align_t) - 1) /
        sizeof(std::max_align_t));
}

// The identity of what stands at a name, where it is what was opened under it (a regular file of
// that device and file number).
bool IsFileAt(const struct stat &there, const std::optional<std::pair<quint64, quint64>> &identity)
{
    return S_ISREG(there.st_mode) && identity && static_cast<quint64>(there.st_dev) == identity->first &&
           static_cast<quint64>(there.st_ino) == identity->second;
}

// What stands at a name, no link followed: its type, device, file number and count of names, as
// lstat gives them; 0, or -1 with errno. Only these are asked of the system. Asked for the file's
// times too, as lstat asks, a system that stamps changes finely only once their times have been
// read (Linux since 6.13) gives the journal's next write a time of its own, which it then has to
// write with it: looking at the journal before the writes of every entry, as the program does,
// made each entry take a tenth longer to store.
int LookAtName(const char *name, struct stat *there)
{
    constexpr unsigned Asked = STATX_TYPE | STATX_INO | STATX_NLINK;
    struct statx seen = {};
    if (::statx(AT_FDCWD, name, AT_SYMLINK_NOFOLLOW, Asked, &seen) != 0) {
        // A system without the call looks the whole way.
        if (errno == ENOSYS)
            return ::lstat(name, there);
        return -1;
    }
    // A file system that did not give all that was asked is looked at the whole way.
    if ((seen.stx_mask & Asked) != Asked)
        return ::lstat(name, there);
    *there = {};
    there->st_mode = seen.stx_mode;
    there->st_ino = seen.stx_ino;
    there->st_nlink = seen.stx_nlink;
    there->st_dev = makedev(seen.stx_dev_major, seen.stx_dev_minor);
    return 0;
}

// Copies the whole of one file open through the system's file layer into another, and syncs the
// copy (its folder too, for a file just made): SQLITE_OK, or the disk's error.
int CopyAndSync(sqlite3_file *from, sqlite3_file *to)
{
    sqlite3_int64 size = 0;
    int rc = from->pMethods->xFileSize(from, &size);
    std::vector<char> buffer(64 * 1024);
    for (sqlite3_int64 at = 0; rc == SQLITE_OK && at < size;) {
        const int amount = static_cast<int>(std::min<sqlite3_int64>(size - at, buffer.size()));
        rc = from->pMethods->xRead(from, buffer.data(), amount, at);
        if (rc == SQLITE_OK)
            rc = to->pMethods->xWrite(to, buffer.data(), amount, at);
        at += amount;
    }
    return rc == SQLITE_OK ? to->pMethods->xSync(to, SQLITE_SYNC_NORMAL) : rc;
}

// Makes the journal the engine writes through again at its name, where nothing stands: a copy of
// it, made only where nothing stood (the system's O_EXCL, no link followed), synced with its folder
// (the system's file layer syncs the folder of a journal it made at the journal's first sync), which
// the engine writes through from then on. A copy that could not be finished is removed: the next
// start would take it for the journal.
JournalPlace MakeJournalAgain(ShimFile &journal)
{
    std::vector<std::max_align_t> storage = RoomForASystemFile();
    auto *made = reinterpret_cast<sqlite3_file *>(storage.data());
    Opening = journal.name.c_str();
    Opened.reset();
    int flags = 0;
    errno = 0;
    const int rc = System->xOpen(System, journal.name.c_str(), made,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE |
                                     SQLITE_OPEN_MAIN_JOURNAL,
                                 &flags);
    const int number = errno;
    Opening = nullptr;
    const std::optional<std::pair<quint64, quint64>> identity = Opened;
    JournalPlace place;
    if (rc != SQLITE_OK || !made->pMethods) {
        if (made->pMethods)
            made->pMethods->xClose(made);
        // Something was put at the name since it was looked at.
        if (number == EEXIST) {
            place.outcome = JournalPlace::InTheWay;
            return place;
        }
        place.outcome = JournalPlace::Failed;
        place.error = rc == SQLITE_OK ? SQLITE_CANTOPEN : rc;
        place.number = number;
        return place;
    }
    if (const int copied = CopyAndSync(journal.real, made); copied != SQLITE_OK) {
        made->pMethods->xClose(made);
        struct stat there = {};
        if (LookAtName(journal.name.c_str(), &there) == 0 && IsFileAt(there, identity))
            ::unlink(journal.name.c_str());
        place.outcome = JournalPlace::Failed;
        place.error = copied;
        return place;
    }
    journal.real->pMethods->xClose(journal.real);
    journal.real = made;
    journal.madeAgain = std::move(storage);
    journal.identity = identity;
    place.outcome = JournalPlace::MadeAgain;
    return place;
}

} // namespace

JournalPlace KeepJournalAtItsName(FileWatch &watch)
{
    const std::string name = watch.Name() + JournalSuffix;
    JournalPlace place;
    struct stat there = {};
    const bool found = LookAtName(name.c_str(), &there) == 0;
    if (!found && errno != ENOENT) {
        place.outcome = JournalPlace::Failed;
        place.error = SQLITE_IOERR_ACCESS;
        place.number = errno;
        return place;
    }
    sqlite3_file *journal = watch.Journal();
    if (!journal) {
        // The engine opens its journal at the name as the next write begins, and writes into
        // whatever file stands there: one that has another name as well is another file's.
        if (found && !(S_ISREG(there.st_mode) && there.st_nlink == 1))
            place.outcome = JournalPlace::InTheWay;
        return place;
    }
    ShimFile &shim = *Shim(journal);
    if (found) {
        // Where the system could not tell which file it opened, only the name's type tells.
        if (!IsFileAt(there, shim.identity) && !(S_ISREG(there.st_mode) && !shim.identity))
            place.outcome = JournalPlace::InTheWay;
        return place;
    }
    return MakeJournalAgain(shim);
}

int SizeOnDisk(sqlite3_file *file, qint64 *size)
{
    sqlite3_int64 bytes = 0;
    const int rc = file->pMethods->xFileSize(file, &bytes);
    *size = bytes;
    return rc;
}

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
    storage_ = RoomForASystemFile();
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

FileWatch *FileWatch::Of(sqlite3 *handle)
{
    // The watch the file layer made as the engine opened the file.
    sqlite3_file *file = EngineFile(handle);
    if (!file || file->pMethods != &Methods)
        return nullptr;
    return Shim(file)->watch;
}

} // namespace platform::dao
