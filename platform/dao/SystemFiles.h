#pragma once

// The system's own file layer beneath the engine (SystemFiles.cpp): the engine's file system for
// this system, which the program's own file system (FileSystem.h) passes every file on to; what
// the system opened under a name, as the layer opened it; and the look at what stands at a name.

#include "platform/Sqlite.h"

#include <QByteArray>
#include <QtGlobal>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace platform::dao {

// A file's device and file number.
using FileIdentity = std::pair<quint64, quint64>;

// The system's own file layer, with the program's watch over its opens set up (see ExpectOpen), or
// nothing where the system has none the program can use. None of its opens waits on what stands at
// a name: the system's open of a pipe would wait for the pipe's other end for good, as the layer,
// refused a file to write, opens it to read. A file that another program holds is tried again,
// within the wait of OpenUnlessHeld, and no longer.
sqlite3_vfs *SystemLayer();

// Whether the program may keep, at the name beside a database file, the file that stands there as
// the system describes it.
using MayKeep = bool (*)(const std::string &name, const struct stat &there);

// How long an open is tried again while the system answers that it would have to wait for another
// program to let the file go ("would block"): a lease on the file, which a file server holds for a
// computer that has the file open, or a file system whose own server is busy. The system ends a
// lease once its lease break time (/proc/sys/fs/lease-break-time) has passed, so the wait is that
// time and a tenth of a second more, by when the last try opens a file whose holder never let it
// go; 45 seconds at most, and where the system gives no time that is sound. The program waits on
// the thread that opens, its window too. SetHeldOpenWait sets the wait, in milliseconds (0: the
// system's again), and returns the one set before.
int SetHeldOpenWait(int milliseconds);

// The clock that the wait for a held file reads, and the pause between its tries: the system's
// steady clock and a sleep, unless another is set (SetHeldWaitClock, both or neither). A clock
// that moves on only as the wait pauses makes a wait last as many tries as its length allows,
// however busy the machine is.
struct HeldWaitClock
{
    std::chrono::steady_clock::time_point (*now)() = nullptr;
    void (*pause)(std::chrono::milliseconds) = nullptr;
};
// Sets the clock of the wait for a held file (nothing: the system's), and returns the one set before.
HeldWaitClock SetHeldWaitClock(HeldWaitClock clock);
// The moment by the clock of the wait for a held file.
std::chrono::steady_clock::time_point HeldWaitNow();

// Opens the file of that name with the open call given, without waiting (flags hold O_NONBLOCK),
// and where the system answers that the open would wait for another program to let the file go,
// tries again every hundredth of a second until it opens or the wait (SetHeldOpenWait) has passed
// since the first such answer: the descriptor, or -1 with errno (EWOULDBLOCK where it was not let
// go). In a step of the program's (OneWaitStep), a name is waited for within one wait from its
// first such answer in the step, however many opens ask for it: the refusal is told once that wait
// is over, not after another.
using OpenCall = int (*)(const char *, int, int);
int OpenUnlessHeld(OpenCall open, const char *name, int flags, int mode);
// The name that the system last kept held through a whole wait on this thread, or nothing.
QByteArray LastHeld();
// Whether an open of the file of that name answered that it would wait for another program to let
// it go, in the step of the program's under way on this thread (OneWaitStep).
bool WaitedInStep(const QByteArray &name);

// One step of the program's work with its files, for as long as this lives on the thread that
// does it: a start, a write of the program's, the look before a write at the journal's name. In
// it, a file that the system answered "would block" for is waited for within one wait from that
// first answer, and no longer, by every open of it in the step (the layer, refused a file to write,
// opens it to read; a refused start looks at what stands beside the file to tell it; the walk
// reads a file that the engine then opens to write); the next step waits for it anew, the file
// perhaps let go meanwhile. A step begun within another is part of it. Outside any step, every
// open waits the whole wait.
class OneWaitStep
{
public:
    OneWaitStep();
    ~OneWaitStep();
    OneWaitStep(const OneWaitStep &) = delete;
    OneWaitStep &operator=(const OneWaitStep &) = delete;
};

// What the system did as the layer opened the file of one name on this thread (ExpectOpen, then
// the layer's open, then TakeOpen): the file it opened in the end, and the system's error for the
// first try, where that failed. The layer may try more than once (a file it may not write it opens
// to read), and looks at other names after a failure, which changes errno: only the system's
// answer to the open itself tells why it failed.
// The layer keeps only a regular file of that name: anything else the system opens there (a pipe,
// a device, a folder, put at the name at any moment) is closed again, and the try fails with
// EINVAL. At the name of a file beside a database file (ExpectOpen with mayKeep), a link is not
// followed, and what stands there already is opened only where mayKeep keeps it, looked at first
// through a reference that opens nothing of it (FileReference), and then opened through that
// reference, never by the name again: the layer, once it has opened a file, gives an empty one the
// permissions of its database file, and, run by the administrator, a journal or a log the database
// file's owner, which would change another's file. The file opened is kept only where mayKeep
// still keeps it, as it is then (a second name given to it meanwhile is not), and the name still
// leads to it. Anything else there fails the try with ELOOP for a link, EINVAL otherwise, and is
// neither opened nor changed. Either way, other tells that something else stood there. Where the
// system gives no way to open through a reference (no /proc), nothing that stands at such a name is
// opened: the try fails with EOPNOTSUPP. No open of the layer waits on what it opens (see
// SystemLayer).
struct OpenSeen
{
    std::optional<FileIdentity> identity;
    mode_t mode = 0;
    nlink_t links = 0;
    int firstError = 0;
    bool other = false;
};
void ExpectOpen(const char *name, MayKeep mayKeep = nullptr);
OpenSeen TakeOpen();

// The file that the layer last opened at a log's index's name, beside a file the engine read with
// a write-ahead log (the engine makes the index as it reads the log, where it does not hold the
// file alone), or nothing.
std::optional<FileIdentity> IndexOpened(const QByteArray &name);

// Room for one of the system's file objects.
std::vector<std::max_align_t> RoomForASystemFile();

// The size of a file open through the system's own file layer: SQLITE_OK, or the disk's error.
int SizeOnDisk(sqlite3_file *file, qint64 *size);

// The system's error for a write to a file open through the system's own file layer that failed
// with rc, as the layer recorded it for that file: errno may be another call's by then, and is left
// as it was by a write that the disk took only part of. The layer records none where the disk took
// a write only in part, or not at all for want of room (SQLITE_FULL): that is ENOSPC.
int WriteError(sqlite3_file *file, int rc);

// What stands at a name, no link followed: its type, device, file number and count of names, as
// lstat gives them; 0, or -1 with errno.
int LookAtName(const char *name, struct stat *there);
// Whether what stands at a name is the file given: a regular file of that device and file number.
bool IsFileAt(const struct stat &there, const std::optional<FileIdentity> &identity);
FileIdentity IdentityOf(const struct stat &there);

// A reference to one file that opens nothing of it (the system's O_PATH: nothing read or written,
// no pipe waited on, no lease broken): while it lasts, the file keeps its device and file number
// to itself, which the system may give another file once it is gone (ext4 gives it to the next
// file made in the folder).
class FileReference
{
public:
    // A reference to what stands at the name, no link followed, where it is the file given (a
    // regular file of that device and file number); nothing otherwise. It is that file for certain
    // only where the file is open meanwhile, which keeps the number its own.
    static std::shared_ptr<const FileReference> On(const char *name, const FileIdentity &identity);
    ~FileReference();
    FileReference(const FileReference &) = delete;
    FileReference &operator=(const FileReference &) = delete;

    const FileIdentity &Identity() const { return identity_; }

private:
    FileReference(int fd, const FileIdentity &identity) : fd_(fd), identity_(identity) {}

    int fd_;
    FileIdentity identity_;
};

// A file opened for reading through the system's own file layer, beneath the engine, as the
// engine's files are: closing it leaves the locks that connections of the process hold on the file
// as they are, which closing a handle of the program's own would end.
class SystemFile
{
public:
    explicit SystemFile(const QByteArray &name);
    ~SystemFile();
    SystemFile(const SystemFile &) = delete;
    SystemFile &operator=(const SystemFile &) = delete;

    bool IsOpen() const { return file_ != nullptr; }
    // As FileWatch::ReadDiskAt and DiskSize.
    int Read(void *into, int amount, qint64 offset) const;
    int Size(qint64 *size) const;

private:
    std::vector<std::max_align_t> storage_;
    sqlite3_file *file_ = nullptr;
};

} // namespace platform::dao
