// The open file's place and state: whether the file at the survey's path is still the file the
// program has open, and whether anyone else has written it since the program's own last write.
// Every write and every analysis asks first, and every write is confirmed only once the file on
// the disk is seen to be the one it wrote: what is written into a file that is no longer at its
// path goes where the program will not find it again, and what the engine holds of a file that
// someone else wrote (a backup copied over it, a file cut short) no longer matches it, so writing
// on from it would mix the two.
//
// Two things tell another's write. The file's header and size on the disk against what the engine
// holds of them (rule 10, Journal.h): the header holds the page count, the free
// pages, and a write mark that the program changes at every write of its own files (rule 1), so a
// copy of the file from before any write of the program's differs in it. (The engine's own change
// counter, in the header too, moves only at the first write after the file is opened while the
// program holds it alone.) And the file's times against those of the program's last write: they
// also tell a page overwritten in the middle of the file, but only as finely as the file system
// keeps them (to the second, or two, on some). The times tell only against a stamp taken after the
// engine's last write: where the engine wrote the file since, outside a write of the program's that
// settled (its taking back, as the file is next read, of a write it could not take back at once),
// or a write's settling could not look at the file, the times have moved for a reason of the
// program's own that nothing tells from another's. The file is then found as another program's
// write, and opened anew.
#include "platform/dao/Beside.h"
#include "platform/dao/Connection.h"
#include "platform/dao/Errors.h"
#include "platform/dao/FileChecks.h"
#include "platform/dao/FileWatch.h"
#include "platform/dao/Format.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::dao {

namespace {

qint64 Nanoseconds(const timespec &time)
{
    return static_cast<qint64>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// A look at the file that the disk failed to read says nothing of who wrote the file: the failure
// is the disk's, and is told so. The failed read the look counted is taken with it: it is told
// now, and no later failure of the engine's (a damaged page met before the next write) is to be
// told as the disk's for it.
[[noreturn]] void DiskFailedInLook(FileWatch *watch, int readError, const QString &path)
{
    if (watch)
        watch->TakeFailedReads();
    Rethrow(sqlite::Error(readError, QString::fromUtf8(sqlite3_errstr(readError))), path);
}

} // namespace

std::optional<Connection::FileStamp> Connection::StampAtPath() const
{
    // A link is followed, as the engine follows it: what matters is the file it opened.
    struct stat info = {};
    if (::stat(encodedPath_.constData(), &info) != 0)
        return std::nullopt;
    return FileStamp{static_cast<quint64>(info.st_dev), static_cast<quint64>(info.st_ino),
                     Nanoseconds(info.st_mtim), Nanoseconds(info.st_ctim)};
}

void Connection::RecordPlace()
{
    encodedPath_ = QFile::encodeName(path_);
    stamp_.reset();
    ReleaseTimeHandle();
    FileWatch *watch = FileWatch::Of(db_);
    const std::optional<FileStamp> stamp = StampAtPath();
    if (!watch || !stamp)
        return;
    // The engine compares the path's file number with that of the file it holds: should the path
    // have led elsewhere between the engine's opening and the look above, the stamp is not the
    // open file's, and the file counts as never in place.
    int moved = 0;
    if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || moved)
        return;
    watch->Arm(stamp->device, stamp->inode);
    writesAtStamp_ = watch->Writes();
    stamp_ = stamp;
    // The handle names the file that was at the path when it was opened: it is the open file only
    // when it has the stamp's file number. Closing it leaves the engine's locks on the file
    // alone, which closing any other handle of the process on the file would end.
    timeHandle_ = ::open(encodedPath_.constData(), O_PATH | O_CLOEXEC);
    struct stat info = {};
    if (timeHandle_ >= 0 &&
        (::fstat(timeHandle_, &info) != 0 || static_cast<quint64>(info.st_dev) != stamp->device ||
         static_cast<quint64>(info.st_ino) != stamp->inode))
        ReleaseTimeHandle();
}

void Connection::ReleaseTimeHandle()
{
    if (timeHandle_ >= 0)
        ::close(timeHandle_);
    timeHandle_ = -1;
}

namespace {

// A mark for a write (rule 1 of the write marks, Journal.h): a random number, neither 0 (the user
// version of a file that no write of the program's has marked) nor the mark the file holds.
quint32 NewWriteMark(quint32 unlike)
{
    quint32 mark = 0;
    while (mark == 0 || mark == unlike)
        mark = QRandomGenerator::global()->generate();
    return mark;
}

} // namespace

bool Connection::MarkWrite()
{
    FileWatch *watch = FileWatch::Of(db_);
    // What reaches the file from now on is the program's own change, not a taking back (the
    // switch from a write-ahead log, at a start, begins here).
    if (watch)
        watch->OwnChangesBegun();
    if (!marksWrites_ || !watch)
        return false;
    const auto give = [this, watch](quint32 mark) {
        // Planned before the first page of the write is journaled, so that its journal carries it
        // (rule 1).
        watch->PlanMark(mark);
        sqlite::Exec(db_, QByteArrayLiteral("PRAGMA user_version=") +
                              QByteArray::number(static_cast<qint32>(mark)));
    };
    quint32 now = NumberAt(watch->Held(), UserVersionAt);
    // A file of the program's that no write has marked yet (a new survey, or one another tool or
    // an older version of the program made) takes its first mark in a write of its own, committed
    // before the write just begun changes anything (rule 2). Outside a transaction (the switch
    // from a write-ahead log, rule 3) the mark is a write of its own already.
    const bool first = now == 0 && InTransaction();
    if (first) {
        now = NewWriteMark(0);
        give(now);
        sqlite::Exec(db_, "COMMIT");
        watch->FirstMarkWritten();
        sqlite::Exec(db_, "BEGIN");
    }
    give(NewWriteMark(now));
    return first;
}

void Connection::OwnWriteBegun()
{
    if (FileWatch *watch = FileWatch::Of(db_)) {
        // A write of the program's is a work of its own, but within a transaction of the caller's,
        // which it belongs to.
        watch->WorkBegun(InTransaction());
        watch->WriteBegun();
        // What the disk failed to read, or the system refused, before says nothing of this write.
        watch->TakeFailedReads();
        watch->TakeSystemRefusal();
    }
}

Connection::Look Connection::SettleOwnWrite(int *readError)
{
    FileWatch *watch = FileWatch::Of(db_);
    if (watch) {
        watch->WriteEnded();
        watch->WorkEnded(InTransaction());
    }
    if (!stamp_ || !watch)
        return Look::Moved;
    // The system moves a file's time on only every few milliseconds on many machines: a write by
    // someone else right after this one could leave the time as it is. The time is set to this
    // moment to the nanosecond instead, a time that the system's coarse clock gives no write.
    // Where the file may not be given a time (it belongs to another user), it keeps its own. A
    // write that did not reach the file (taken back before any page was written) leaves its time.
    //
    // The time goes only to the file this write went to, and only while it is as the write left
    // it: a file moved into the path or a backup copied over it (keeping its own times, as cp -p
    // does) right after the write keeps its own times, which are another program's. So the file
    // is compared first, and given the time through the handle taken with the stamp, which names
    // the open file whatever the path leads to now: a file moved into the path meanwhile is not
    // touched, and the look below finds it. A time is set through such a handle since Linux 5.8;
    // where it is not, or there is no handle, the file keeps its own.
    if (watch->Writes() != writesAtStamp_ && timeHandle_ >= 0) {
        if (!watch->DiskAsHeld(readError))
            return Look::WrittenByOther;
        timespec times[2] = {{0, UTIME_OMIT}, {}};
        ::clock_gettime(CLOCK_REALTIME, &times[1]);
        ::utimensat(timeHandle_, "", times, AT_EMPTY_PATH);
    }
    // The times are taken before the file is compared with what the engine holds: a write of
    // someone else's after the comparison changes them, one before it shows in the comparison.
    // A file found otherwise keeps the stamp of the last write that was confirmed, and every
    // look from now on finds it otherwise too.
    const std::optional<FileStamp> after = StampAtPath();
    if (!after || !after->SameFile(*stamp_))
        return Look::Moved;
    if (!watch->DiskAsHeld(readError))
        return Look::WrittenByOther;
    stamp_ = after;
    writesAtStamp_ = watch->Writes();
    return Look::AsLeft;
}

void Connection::ConfirmOwnWrite()
{
    int readError = SQLITE_OK;
    if (SettleOwnWrite(&readError) == Look::AsLeft)
        return;
    // A disk that fails the look's read says nothing of who wrote the file: the failure is the
    // disk's. The stamp stays that of the last write confirmed, which the next look compares the
    // file with.
    if (readError != SQLITE_OK)
        DiskFailedInLook(FileWatch::Of(db_), readError, path_);
    throw Error(Failure::ChangedDuringWrite, Describe(Failure::ChangedDuringWrite, path_));
}

Connection::Look Connection::LookAtFile(int *readError) const
{
    if (readError)
        *readError = SQLITE_OK;
    // A look at the path every time: no watch of the folder sees every way the path can come to
    // lead elsewhere (a folder above renamed, a folder made again, a copy put back, a network
    // drive), and the look costs little beside the durable write it guards.
    const std::optional<FileStamp> now = StampAtPath();
    if (!stamp_ || !now || !now->SameFile(*stamp_))
        return Look::Moved;
    // Writes of the engine's since the stamp moved the file's times on: what they are now tells
    // nothing of who else wrote the file after them.
    const FileWatch *watch = FileWatch::Of(db_);
    if (!watch || watch->Writes() != writesAtStamp_ || now->modified != stamp_->modified ||
        now->changed != stamp_->changed || !watch->DiskAsHeld(readError))
        return Look::WrittenByOther;
    return Look::AsLeft;
}

void Connection::RequireAsLeft()
{
    // A look before a write begins the program's next work, once the last has ended.
    if (FileWatch *watch = FileWatch::Of(db_))
        watch->NextWork();
    int readError = SQLITE_OK;
    const Look look = LookAtFile(&readError);
    // A disk that fails the look's read says nothing of who wrote the file: the failure is the
    // disk's, and the file held stays held.
    if (readError != SQLITE_OK)
        DiskFailedInLook(FileWatch::Of(db_), readError, path_);
    switch (look) {
    case Look::AsLeft:
        return;
    case Look::Moved:
        throw Error(Failure::Moved, Describe(Failure::Moved, path_));
    case Look::WrittenByOther:
        throw Error(Failure::WrittenByOther, Describe(Failure::WrittenByOther, path_));
    }
}

void Connection::RequireJournalAtItsName()
{
    // A journal made again that another program holds is waited for once in the look.
    const OneWaitStep step;
    FileWatch *watch = FileWatch::Of(db_);
    if (!watch)
        return;
    const JournalPlace place = watch->KeepJournal();
    const QString journal = QFile::decodeName(QByteArray::fromStdString(watch->Name() + JournalSuffix));
    switch (place.outcome) {
    case JournalPlace::AtItsName:
    case JournalPlace::MadeAgain:
        return;
    case JournalPlace::InTheWay: {
        // What stands there, judged as the walk over what stands beside the file judges it; a
        // regular file of that one name is another file, which the engine may not take up there.
        const Beside beside = Beside::Look(QByteArray::fromStdString(watch->Name()));
        const Obstacle obstacle =
            beside.ObstacleAt(beside.journal).value_or(Obstacle{journal, Obstacle::OtherFile});
        throw InTheWay(path_, obstacle,
                       QStringLiteral("Kestrova has written nothing to %1 while it stands there: without "
                                      "the journal at that name, a change cut short by the program's end or "
                                      "a power cut could not be taken back.")
                           .arg(QDir::toNativeSeparators(path_)));
    }
    case JournalPlace::Failed:
        if (place.number == EWOULDBLOCK)
            throw HeldByAnother(path_, QFile::encodeName(journal));
        if (place.number != 0)
            throw FromSystem(place.number, journal);
        Rethrow(sqlite::Error(place.error, QString::fromUtf8(sqlite3_errstr(place.error))), path_);
    }
}

void Database::RequireAsLeft()
{
    connection_->AwaitCheck();
    connection_->RequireAsLeft();
}

} // namespace platform::dao
