// The engine's and the system's failures turned into the data layer's Error: by the engine's code,
// then, for a file it could not open, read or write, by what stands beside the file, the system's
// reason and the file's permission.
#include "platform/dao/Beside.h"
#include "platform/dao/Errors.h"
#include "platform/dao/Format.h"
#include "platform/dao/SystemFiles.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace platform::dao {

namespace {

// Whether the engine's disk I/O error, by its extended code, is the disk failing to read or write
// a file (its plain code among them, which names no step): not a lock that the file system does not
// take, nor the engine short of memory.
bool DiskFailure(int code)
{
    switch (code) {
    case SQLITE_IOERR:
    case SQLITE_IOERR_READ:
    case SQLITE_IOERR_SHORT_READ:
    case SQLITE_IOERR_WRITE:
    case SQLITE_IOERR_FSYNC:
    case SQLITE_IOERR_DIR_FSYNC:
    case SQLITE_IOERR_TRUNCATE:
    case SQLITE_IOERR_FSTAT:
    case SQLITE_IOERR_SEEK:
    case SQLITE_IOERR_DATA:
    case SQLITE_IOERR_CORRUPTFS:
    case SQLITE_IOERR_MMAP:
    case SQLITE_IOERR_SHMMAP:
    case SQLITE_IOERR_SHMSIZE:
        return true;
    default:
        return false;
    }
}

// The system's words for a failed call, or the engine's where the system gave none.
QString SystemWords(const sqlite::Error &error)
{
    return error.systemError() != 0 ? QString::fromLocal8Bit(std::strerror(error.systemError()))
                                    : error.message();
}

bool Primary(const sqlite::Error &error, int code)
{
    return (error.code() & 0xff) == code;
}

bool NotPermittedBySystem(const sqlite::Error &error)
{
    return error.systemError() == EACCES || error.systemError() == EPERM;
}

// Whether the system gives a name to each file a program has open (/proc/self/fd), through which
// the file layer opens a file that stands beside the file only where it is the one looked at
// (OpenAndKnow, SystemFiles.h): without it, such a file is not opened, and the open fails with
// EOPNOTSUPP.
bool OpenFilesNamed()
{
    return ::access("/proc/self/fd", X_OK) == 0;
}

// What the engine's file layer met whatever stands beside the file: a path longer than it takes,
// a disk that takes no writes, a file held by another program through the whole wait, a system
// without /proc.
std::optional<Error> ByTheFileLayer(const sqlite::Error &error, const QString &path)
{
    // A path longer than the engine's file layer takes: the engine refuses it without asking
    // the system, whose last error, if any, has nothing to do with it.
    if (Primary(error, SQLITE_CANTOPEN))
        if (std::optional<Error> tooLong = PathTooLong(path, QFile::encodeName(path)))
            return tooLong;
    // A disk that takes no writes refuses every file on it alike, for everyone: no file
    // beside it, nor any permission, is the cause.
    if (error.systemError() == EROFS)
        return Error(Failure::ReadOnlyDisk, Describe(Failure::ReadOnlyDisk, path, SystemWords(error)));
    // A file that another program held through the whole wait, named as the file layer met it.
    if (error.systemError() == EWOULDBLOCK)
        return HeldByAnother(path, LastHeld());
    // Nothing that stands beside the file was opened: no cause a clerk can mend at the file.
    if (error.systemError() == EOPNOTSUPP && !OpenFilesNamed())
        return Error(Failure::WithoutProc, Describe(Failure::WithoutProc, path, SystemWords(error)));
    return std::nullopt;
}

// The file, or a file the engine keeps beside it, could not be opened, read or written: for a
// file that is there, that may be something else standing where the engine keeps its own (a file
// it cannot open makes the file read-only to it, or fails the step), or a file beside it that
// nobody may change, or that the program may not write.
std::optional<Error> ByWhatStandsBeside(const sqlite::Error &error, const QString &path, const QString &words)
{
    const Beside beside = Beside::Look(Beside::NameOf(path));
    // A journal with a second name that the engine would play may be the file's own, which
    // takes back a change that the failure left half made (the engine's own journal, given
    // a second name as the write ran): moved away, it would leave the file damaged. Whose
    // it is is not judged here; removing its other name is safe either way, and the next
    // start names another file's journal as such (rule 17, Journal.h).
    if (beside.journal.PlayableNamedTwice())
        return InTheWay(path, Obstacle{QFile::decodeName(beside.journal.name), Obstacle::JournalNamedTwice},
                        words);
    if (const std::optional<Obstacle> obstacle = beside.FirstObstacle())
        return InTheWay(path, *obstacle, words);
    // A file beside it that nobody may change, by an attribute that the engine's opens meet
    // as a permission (an append-only journal, for one, which the system lets anyone write
    // who may write it, but only at its end), is the one to name; but only where the
    // system refused the step as not permitted, or the engine met the file as read-only: a
    // failing disk is no attribute's doing.
    if (NotPermittedBySystem(error) || Primary(error, SQLITE_READONLY))
        for (const BesideFile *at : beside.All())
            if (at->kind == BesideFile::Kind::Regular)
                if (std::optional<Error> kept = KeptByAttribute(QFile::decodeName(at->name), words))
                    return kept;
    // A file beside it that the program may not write is the one to name.
    if (const BesideFile *unwritable = beside.FirstUnwritable())
        return Error(Failure::NoPermission,
                     Describe(Failure::NoPermission, QFile::decodeName(unwritable->name), words));
    return std::nullopt;
}

// The engine's disk I/O error: a file the program's user may not use is no failing disk.
Error ByDiskError(const sqlite::Error &error, const QString &path, const QString &words)
{
    if (NotPermittedBySystem(error))
        return NotPermitted(path, words);
    if (DiskFailure(error.code()))
        return Error(Failure::DiskFailed, Describe(Failure::DiskFailed, path, words));
    return Error(Failure::Engine, Describe(Failure::Engine, path, words));
}

// The engine could not open a file: by the system's reason for the open that failed, where it gave
// one (the engine's file layer tries the file for reading alone when it may not be written as
// well, so the reason is that of its last try).
Error ByFailedOpen(const sqlite::Error &error, const QString &path)
{
    const QString words = SystemWords(error);
    const bool there = QFileInfo::exists(path);
    if (NotPermittedBySystem(error))
        return there ? NotPermitted(path, words)
                     : Error(Failure::CannotCreate, Describe(Failure::CannotCreate, path, words));
    if (error.systemError() == EIO)
        return Error(Failure::DiskFailed, Describe(Failure::DiskFailed, path, words));
    return there ? Error(Failure::Engine, Describe(Failure::Engine, path, words))
                 : Error(Failure::CannotCreate, Describe(Failure::CannotCreate, path, words));
}

// A file that the engine could not open, read or write.
Error FromFileLayer(const sqlite::Error &error, const QString &path)
{
    if (std::optional<Error> told = ByTheFileLayer(error, path))
        return *std::move(told);
    const QString words = error.message();
    if (QFileInfo::exists(path))
        if (std::optional<Error> told = ByWhatStandsBeside(error, path, words))
            return *std::move(told);
    if (Primary(error, SQLITE_READONLY))
        return NotPermitted(path, words);
    if (Primary(error, SQLITE_IOERR))
        return ByDiskError(error, path, words);
    return ByFailedOpen(error, path);
}

} // namespace

Error FromEngine(const sqlite::Error &error, const QString &path)
{
    // A disk with no room left, wherever the engine met it: it tells one that fills up under the
    // file's pages as full, but one with no room for the index of a write-ahead log, or for a file
    // it makes beside the file, as the disk's failure, with the system's error.
    if (error.systemError() == ENOSPC || error.systemError() == EDQUOT)
        return Error(Failure::DiskFull, Describe(Failure::DiskFull, path,
                                                 QString::fromLocal8Bit(std::strerror(error.systemError()))));
    const QString words = error.message();
    switch (error.code() & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return Error(Failure::InUse, Describe(Failure::InUse, path, words));
    case SQLITE_FULL:
        return Error(Failure::DiskFull, Describe(Failure::DiskFull, path, words));
    case SQLITE_CORRUPT:
        return Error(Failure::Damaged, Describe(Failure::Damaged, path, words));
    case SQLITE_NOTADB:
        return Error(Failure::NotADatabase, Describe(Failure::NotADatabase, path, words));
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return Error(Failure::NoPermission, Describe(Failure::NoPermission, path, words));
    case SQLITE_CONSTRAINT:
        return Error(Failure::RefusedByRule, Describe(Failure::RefusedByRule, path, words));
    case SQLITE_READONLY:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
        return FromFileLayer(error, path);
    default:
        return Error(Failure::Engine, Describe(Failure::Engine, path, words));
    }
}

sqlite::Error DiskReadError()
{
    return sqlite::Error(SQLITE_IOERR_READ, QString::fromUtf8(sqlite3_errstr(SQLITE_IOERR_READ)));
}

[[noreturn]] void Rethrow(const sqlite::Error &error, const QString &path)
{
    throw FromEngine(error, path);
}

Error FromSystem(int number, const QString &path)
{
    const QString words = QString::fromLocal8Bit(std::strerror(number));
    switch (number) {
    case ENOSPC:
    case EDQUOT:
        return Error(Failure::DiskFull, Describe(Failure::DiskFull, path, words));
    case EACCES:
    case EPERM:
        return NotPermitted(path, words);
    case EROFS:
        return Error(Failure::ReadOnlyDisk, Describe(Failure::ReadOnlyDisk, path, words));
    case EISDIR:
        return Error(Failure::FolderInTheWay, Describe(Failure::FolderInTheWay, path, words));
    case EEXIST:
        return Error(Failure::AlreadyExists, Describe(Failure::AlreadyExists, path, words));
    default:
        return Error(Failure::CannotCreate, Describe(Failure::CannotCreate, path, words));
    }
}

Error OpenedForReadingAlone(const QString &path, int readWriteError)
{
    if (readWriteError != 0)
        return FromEngine(sqlite::Error(SQLITE_CANTOPEN, QString::fromUtf8(sqlite3_errstr(SQLITE_CANTOPEN)),
                                        readWriteError),
                          path);
    return Error(Failure::NoPermission, Describe(Failure::NoPermission, path));
}

} // namespace platform::dao
