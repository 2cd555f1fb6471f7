// The file system the engine opens the program's files through: the system's own, with a watch
// (FileWatch.cpp) over every database file and a mark in every journal (Journal.cpp). Each file
// the engine opens is passed on to the system's own file layer; a database file's reads, writes
// and cuts go through its watch, a journal's header takes the mark of its write on the way
// (rule 4 of the write marks, Journal.h) and is cleared as the write ends only where the journal
// still begins as written (rule 12), a cleared header that the disk has not kept is written again
// until it has (JournalWrites.h), a journal removed from its name is made again there (rule 11), and
// what a write to a write-ahead log replaces is kept while a start may have to put the log back
// (rule 22, Log.h). A read of any of them that the disk fails is counted in the database
// file's watch, which tells the disk's failure from damage.
#include "platform/dao/FileSystem.h"
#include "platform/dao/BesideNames.h"
#include "platform/dao/FileChecks.h"
#include "platform/dao/FileWatch.h"
#include "platform/dao/Format.h"
#include "platform/dao/Journal.h"
#include "platform/dao/JournalWrites.h"
#include "platform/dao/Log.h"
#include "platform/dao/SystemFiles.h"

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
    // The system's file object right behind this one, the name the engine opened it by, and the
    // file the system opened, where it could tell: a log is put back only into the file the
    // engine wrote through (rule 22, Log.h), and only the engine's own files at the names beside
    // a database file are written and removed (rules 11 to 14, Journal.h).
    KeptFile file;
    // A database file's watch; none for a journal or a log, whose database file's watch
    // DatabaseOf finds.
    FileWatch *watch = nullptr;
    // The lock the engine holds on a database file; read and written under OpenFilesMutex, as a
    // journal's writer looks for the file being written on another connection's thread.
    int lock = SQLITE_LOCK_NONE;
    // A journal the engine writes through: the watch of its database file, which keeps it at its
    // name (rule 11), until either is closed.
    FileWatch *keptBy = nullptr;
    // What is kept of a journal's header as the engine writes it (JournalWrites.h).
    JournalKept journal;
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

ShimFile *Shim(sqlite3_file *file)
{
    return reinterpret_cast<ShimFile *>(file);
}

// The watch of the database file that a file beside it (its journal, its log) is kept for: of
// those open under its name, the one whose lock is at least the one given (a write's for a
// journal, a read's for a log).
FileWatch *DatabaseOf(const KeptFile &beside, const char *suffix, int lock)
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

int Close(sqlite3_file *file)
{
    ShimFile *shim = Shim(file);
    if (shim->kind == Kind::Journal && shim->file.real->pMethods)
        CloseJournal(shim->file, shim->journal);
    if (shim->kind == Kind::Database) {
        const std::lock_guard<std::mutex> guard(OpenFilesMutex);
        for (auto it = OpenFiles.begin(); it != OpenFiles.end(); ++it)
            if (it->second == shim) {
                OpenFiles.erase(it);
                break;
            }
        if (KeptFile *journal = shim->watch->Journal())
            reinterpret_cast<ShimFile *>(reinterpret_cast<char *>(journal) - offsetof(ShimFile, file))
                ->keptBy = nullptr;
    }
    if (shim->keptBy)
        shim->keptBy->JournalClosed(&shim->file);
    const int rc = shim->file.real->pMethods ? shim->file.real->pMethods->xClose(shim->file.real) : SQLITE_OK;
    delete shim->watch;
    shim->~ShimFile();
    return rc;
}

int Read(sqlite3_file *file, void *buffer, int amount, sqlite3_int64 offset)
{
    ShimFile *shim = Shim(file);
    if (shim->watch)
        return shim->watch->EngineRead(buffer, amount, offset);
    const int rc = shim->file.real->pMethods->xRead(shim->file.real, buffer, amount, offset);
    // The engine reads a journal's page images only to put them back into the database file: the
    // file's watch learns each, to know a taking back's first page when it comes (rule 5 of the
    // write marks, Journal.h). Its other reads of a journal are of a header's fields.
    if (shim->kind == Kind::Journal && rc == SQLITE_OK && amount >= static_cast<int>(MinPageSize))
        if (FileWatch *database = WatchOfJournal(shim->file))
            database->JournalImageRead(buffer, amount);
    if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) {
        FileWatch *database =
            shim->kind == Kind::Journal ? DatabaseOf(shim->file, JournalSuffix, SQLITE_LOCK_SHARED)
            : shim->kind == Kind::Log   ? DatabaseOf(shim->file, LogSuffix, SQLITE_LOCK_SHARED)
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
    if (shim->kind == Kind::Journal)
        return WriteJournal(shim->file, shim->journal, buffer, amount, offset);
    if (shim->kind == Kind::Log)
        if (const int rc = LogTakeOver::Writing(shim->file.name.c_str(), shim->file.real, shim->file.identity,
                                                amount, offset);
            rc != SQLITE_OK)
            return rc;
    return shim->file.real->pMethods->xWrite(shim->file.real, buffer, amount, offset);
}

int Truncate(sqlite3_file *file, sqlite3_int64 size)
{
    ShimFile *shim = Shim(file);
    if (shim->watch)
        return shim->watch->EngineTruncate(size);
    return shim->file.real->pMethods->xTruncate(shim->file.real, size);
}

int Sync(sqlite3_file *file, int flags)
{
    ShimFile *shim = Shim(file);
    if (shim->kind == Kind::Journal)
        return SyncJournal(shim->file, shim->journal, flags);
    if (shim->watch)
        if (const int rc = shim->watch->EngineSync(); rc != SQLITE_OK)
            return rc;
    const int rc = shim->file.real->pMethods->xSync(shim->file.real, flags);
    // A sync refused (a disk made read-only, say) is told by the system's error, as a write is; one
    // that went through tells how far a commit has come (FileWatch::CommitInFile).
    if (rc != SQLITE_OK && shim->watch)
        shim->watch->Refused(rc);
    else if (rc == SQLITE_OK && shim->watch)
        shim->watch->FileSynced();
    return rc;
}

int FileSize(sqlite3_file *file, sqlite3_int64 *size)
{
    return Shim(file)->file.real->pMethods->xFileSize(Shim(file)->file.real, size);
}

void KeepLock(ShimFile *shim, int level)
{
    const std::lock_guard<std::mutex> guard(OpenFilesMutex);
    shim->lock = level;
}

int Lock(sqlite3_file *file, int level)
{
    ShimFile *shim = Shim(file);
    const int rc = shim->file.real->pMethods->xLock(shim->file.real, level);
    if (rc == SQLITE_OK)
        KeepLock(shim, level);
    return rc;
}

int Unlock(sqlite3_file *file, int level)
{
    ShimFile *shim = Shim(file);
    const int rc = shim->file.real->pMethods->xUnlock(shim->file.real, level);
    if (rc == SQLITE_OK)
        KeepLock(shim, level);
    return rc;
}

int CheckReservedLock(sqlite3_file *file, int *reserved)
{
    return Shim(file)->file.real->pMethods->xCheckReservedLock(Shim(file)->file.real, reserved);
}

int FileControl(sqlite3_file *file, int op, void *argument)
{
    ShimFile *shim = Shim(file);
    // The engine tells the file it is about to sync it, or that it would, where syncs are turned
    // off (PRAGMA synchronous=OFF): either way, every page of a taking back is written by now.
    if (op == SQLITE_FCNTL_SYNC && shim->watch)
        if (const int rc = shim->watch->EngineSyncing(); rc != SQLITE_OK)
            return rc;
    return shim->file.real->pMethods->xFileControl(shim->file.real, op, argument);
}

int SectorSize(sqlite3_file *file)
{
    return Shim(file)->file.real->pMethods->xSectorSize(Shim(file)->file.real);
}

int DeviceCharacteristics(sqlite3_file *file)
{
    return Shim(file)->file.real->pMethods->xDeviceCharacteristics(Shim(file)->file.real);
}

int ShmMap(sqlite3_file *file, int page, int pageSize, int extend, void volatile **memory)
{
    return Shim(file)->file.real->pMethods->xShmMap(Shim(file)->file.real, page, pageSize, extend, memory);
}

int ShmLock(sqlite3_file *file, int offset, int n, int flags)
{
    return Shim(file)->file.real->pMethods->xShmLock(Shim(file)->file.real, offset, n, flags);
}

void ShmBarrier(sqlite3_file *file)
{
    Shim(file)->file.real->pMethods->xShmBarrier(Shim(file)->file.real);
}

int ShmUnmap(sqlite3_file *file, int deleteFlag)
{
    return Shim(file)->file.real->pMethods->xShmUnmap(Shim(file)->file.real, deleteFlag);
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

// Whether an open of a database file on this thread met other than a regular file (since taken).
thread_local bool OtherAtDatabaseOpen = false;

int Open(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
{
    auto *shim = new (file) ShimFile{};
    shim->base.pMethods = nullptr;
    shim->file.real = reinterpret_cast<sqlite3_file *>(reinterpret_cast<char *>(file) + OwnSize);
    shim->kind = (flags & SQLITE_OPEN_MAIN_DB)        ? Kind::Database
                 : (flags & SQLITE_OPEN_MAIN_JOURNAL) ? Kind::Journal
                 : (flags & SQLITE_OPEN_WAL)          ? Kind::Log
                                                      : Kind::Other;
    if (name)
        shim->file.name = name;
    int rc = SQLITE_OK;
    bool refused = false;
    OpenSeen seen;
    if (name && (shim->kind == Kind::Journal || shim->kind == Kind::Log)) {
        // Only a file of the engine's own is opened at the journal's or the log's name (rule 13).
        int firstError = 0;
        rc = OpenAtName(name, flags, outFlags, shim->file, &refused, &firstError);
        // A journal the engine asks to write that the system lets it only read (an attribute, no
        // permission) is refused with the system's error, not kept open to fail unnamed later.
        if (rc == SQLITE_OK && shim->kind == Kind::Journal && firstError != 0) {
            shim->file.real->pMethods->xClose(shim->file.real);
            shim->file.real->pMethods = nullptr;
            errno = firstError;
            rc = SQLITE_CANTOPEN;
        }
    } else {
        ExpectOpen(name);
        rc = System->xOpen(System, name, shim->file.real, flags, outFlags);
        seen = TakeOpen();
        shim->file.identity = seen.identity;
        if (shim->kind == Kind::Database && seen.other && (rc != SQLITE_OK || !shim->file.real->pMethods))
            OtherAtDatabaseOpen = true;
    }
    if (rc != SQLITE_OK || !shim->file.real->pMethods) {
        const int error = errno;
        if (shim->file.real->pMethods)
            shim->file.real->pMethods->xClose(shim->file.real);
        // Something else stands at the name: the write that needed the file is refused, and told
        // with what stands there.
        if (refused && shim->kind == Kind::Journal)
            if (FileWatch *database = WatchOfJournal(shim->file))
                database->JournalRefused();
        if (refused && shim->kind == Kind::Log)
            LogTakeOver::Refused(name);
        shim->~ShimFile();
        file->pMethods = nullptr;
        errno = error;
        return rc == SQLITE_OK ? SQLITE_CANTOPEN : rc;
    }
    if (shim->kind == Kind::Log)
        LogTakeOver::Opened(name, shim->file.identity);
    if (shim->kind == Kind::Database) {
        shim->watch = new FileWatch(shim->file.real, shim->file.name);
        // Opened, though the first try failed: the system's layer, asked to read and write, tries
        // again for reading alone, and the engine tells the file as read-only. Only that first
        // failure tells why (a disk that failed, no file handles left, no permission).
        if ((flags & SQLITE_OPEN_READWRITE) && seen.firstError != 0)
            shim->watch->ReadWriteOpenFailed(seen.firstError);
        const std::lock_guard<std::mutex> guard(OpenFilesMutex);
        OpenFiles.emplace(shim->file.name, shim);
    }
    shim->base.pMethods = &Methods;
    // A journal opened to be written (for a write, or to take one back, after which the engine
    // holding the file alone keeps it open for the writes to come) is the one the engine writes
    // the file's changes through (rule 11).
    if (shim->kind == Kind::Journal && (flags & SQLITE_OPEN_READWRITE))
        if (FileWatch *database = WatchOfJournal(shim->file)) {
            shim->keptBy = database;
            database->JournalOpened(&shim->file);
        }
    return SQLITE_OK;
}

// The removal of a file beside a database file that the system refused last on this thread.
thread_local std::optional<FailedRemoval> LastFailedRemoval;

// The outcome of the engine's removal of the file of that name: a failure is kept with the system's
// error, which the engine's own error for it does not name the file by.
int Removal(const char *name, int rc)
{
    if (rc != SQLITE_OK && rc != SQLITE_IOERR_DELETE_NOENT)
        LastFailedRemoval = FailedRemoval{QByteArray(name), errno};
    return rc;
}

int Delete(sqlite3_vfs *, const char *name, int syncFolder)
{
    const std::string_view named = name ? name : "";
    // The engine removes a log only once the whole of it is in the file (rule 22, Log.h), and
    // removes only the log it opened and wrote through (rule 26); its journal, only where it is its
    // own (rule 14, Journal.h). The log's index never comes here: the system's layer removes it
    // itself, and the program removes it at the switch only where it is still the one found.
    if (named.ends_with(LogSuffix))
        return Removal(name, RemoveAtName(name, syncFolder, [name](const struct stat *there) {
                           return LogTakeOver::MayRemove(name, there);
                       }));
    if (named.ends_with(JournalSuffix))
        return Removal(name, RemoveAtName(name, syncFolder));
    return System->xDelete(System, name, syncFolder);
}

int Access(sqlite3_vfs *, const char *name, int flags, int *result)
{
    // Another file left at the name of a log that the engine came to remove is no log of its own:
    // the engine, which would take it up as one at its next transaction, finds none (rule 26).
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
    return FileWatch::SystemErrorTaken(System->xGetLastError(System, size, message));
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
    System = SystemLayer();
    if (!System)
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

FileWatch *WatchOfJournal(const KeptFile &journal)
{
    return DatabaseOf(journal, JournalSuffix, SQLITE_LOCK_RESERVED);
}

std::optional<FailedRemoval> TakeFailedRemoval()
{
    return std::exchange(LastFailedRemoval, std::nullopt);
}

bool TakeOtherAtDatabaseOpen()
{
    return std::exchange(OtherAtDatabaseOpen, false);
}

const char *WatchingFileSystem()
{
    static const bool registered = Register();
    return registered ? Watching.zName : nullptr;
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
