// The open file's place and state: whether the file at the survey's path is still the file the
// program has open, and whether anyone else has written it since the program's own last write.
// Every write and every analysis asks first: what is written into a file that is no longer at
// its path goes where the program will not find it again, and what the engine holds of a file
// that someone else wrote (a backup copied over it, a file cut short) no longer matches it, so
// writing on from it would mix the two.
#include "platform/dao/Internal.h"

#include <QFile>

#include <QtEndian>

#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>

namespace platform::dao {

namespace {

qint64 Nanoseconds(const timespec &time)
{
    return static_cast<qint64>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

} // namespace

std::optional<Connection::FileStamp> Connection::StampAtPath() const
{
    // A link is followed, as the engine follows it: what matters is the file it opened.
    struct stat info = {};
    if (::stat(encodedPath_.constData(), &info) != 0)
        return std::nullopt;
    FileStamp stamp{static_cast<quint64>(info.st_dev), static_cast<quint64>(info.st_ino),
                    static_cast<qint64>(info.st_size), Nanoseconds(info.st_mtim), Nanoseconds(info.st_ctim)};
    // Where the path leads to another file, the identity above tells already.
    unsigned char header[100] = {};
    if (ReadHeader(db_, header))
        stamp.counter = qFromBigEndian<quint32>(header + 24);
    return stamp;
}

void Connection::RecordPlace()
{
    encodedPath_ = QFile::encodeName(path_);
    stamp_.reset();
    const std::optional<FileStamp> stamp = StampAtPath();
    // The engine compares the path's file number with that of the file it holds: should the path
    // have led elsewhere between the engine's opening and the look above, the stamp is not the
    // open file's, and the file counts as never in place.
    int moved = 0;
    if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || moved)
        return;
    stamp_ = stamp;
}

void Connection::RecordOwnWrite()
{
    if (!stamp_ || writtenByOther_)
        return;
    // The system moves a file's time on only every few milliseconds on many machines: a write by
    // someone else right after this one could leave the time as it is. The time is set to this
    // moment to the nanosecond instead, a time that the system's coarse clock gives no write.
    // Where the file may not be given a time (it belongs to another user), it keeps its own.
    timespec times[2] = {{0, UTIME_OMIT}, {}};
    ::clock_gettime(CLOCK_REALTIME, &times[1]);
    ::utimensat(AT_FDCWD, encodedPath_.constData(), times, 0);
    // Taken only while the path still leads to the open file: otherwise the next look tells
    // that it does not (and the file now at the path kept a time of this moment, no more).
    const std::optional<FileStamp> after = StampAtPath();
    if (after && after->SameFile(*stamp_))
        stamp_ = after;
}

Connection::Look Connection::LookAtFile() const
{
    // A look at the path every time: no watch of the folder sees every way the path can come to
    // lead elsewhere (a folder above renamed, a folder made again, a copy put back, a network
    // drive), and the look costs little beside the durable write it guards.
    const std::optional<FileStamp> now = StampAtPath();
    if (!stamp_ || !now || !now->SameFile(*stamp_))
        return Look::Moved;
    if (writtenByOther_)
        return Look::WrittenByOther;
    if (now->size != stamp_->size || now->modified != stamp_->modified || now->changed != stamp_->changed ||
        now->counter != stamp_->counter)
        return Look::WrittenByOther;
    return Look::AsLeft;
}

void Connection::LetGoWrittenFile()
{
    // Nothing more is written to the file through this connection, and no write of its own is
    // taken for how the file stands.
    writtenByOther_ = true;
    // A file that keeps a write-ahead log is brought up to date from it when its last connection
    // closes: into a file that someone else wrote, that would write the old pages over the new.
    if (db_)
        sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

void Connection::RequireAsLeft()
{
    switch (LookAtFile()) {
    case Look::AsLeft:
        return;
    case Look::Moved:
        throw Error(Failure::Moved, Describe(Failure::Moved, path_));
    case Look::WrittenByOther:
        LetGoWrittenFile();
        throw Error(Failure::WrittenByOther, Describe(Failure::WrittenByOther, path_));
    }
}

void Database::RequireAsLeft()
{
    connection_->AwaitCheck();
    connection_->RequireAsLeft();
}

} // namespace platform::dao
