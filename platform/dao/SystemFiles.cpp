// The system's own file layer beneath the engine, and the program's watch over its opens.
#include "platform/dao/SystemFiles.h"
#include "platform/dao/Format.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform::dao {

namespace {

sqlite3_vfs *System = nullptr;

// The system's open call, which the layer opens every file through, and the name of the file
// that this thread expects the layer to open (a file beside a database file where KeepBeside tells
// what may be kept there), with what the system did as it opened it.
OpenCall SystemOpen = nullptr;
thread_local const char *Expecting = nullptr;
thread_local MayKeep KeepBeside = nullptr;
thread_local bool Tried = false;
thread_local OpenSeen Seen;

// The files the layer opened at the names of logs' indexes.
std::mutex IndexesMutex;
std::map<std::string, FileIdentity> Indexes;

// The layer's look at a file it has open, through its own call, which a program may replace as it
// may the layer's open.
int LookAtOpened(int fd, struct stat *info)
{
    using LookCall = int (*)(int, struct stat *);
    const auto look = reinterpret_cast<LookCall>(System->xGetSystemCall(System, "fstat"));
    return look ? look(fd, info) : ::fstat(fd, info);
}

// The wait for a file held by another program, set for tests (0: the system's).
std::atomic<int> HeldWaitSet{0};
// The clock of that wait, where another than the system's is set.
std::atomic<std::chrono::steady_clock::time_point (*)()> WaitClockNow{nullptr};
std::atomic<void (*)(std::chrono::milliseconds)> WaitClockPause{nullptr};

// Passes the time between two tries of the wait for a held file.
void PauseInHeldWait(std::chrono::milliseconds pause)
{
    if (const auto set = WaitClockPause.load())
        set(pause);
    else
        ::usleep(static_cast<useconds_t>(std::chrono::microseconds(pause).count()));
}

// The wait where the system gives no sound lease break time, and the longest there is.
constexpr int LeaseBreakSeconds = 45;

// The name that last kept answering "would block" for a whole wait on this thread, which the
// refusal names; how deep in the program's steps the thread is (OneWaitStep), and the names that
// answered so in the step under way, each with the moment its wait ends.
thread_local std::string Held;
thread_local int StepDepth = 0;
thread_local std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> WaitsInStep;

// A moment past the lease break time, by when the system has ended a lease on its own clock (a
// tick or two): the last try then opens a file whose holder never let it go.
constexpr std::chrono::milliseconds PastTheBreak{100};

// The system's lease break time, and the moment past it: 0 (which the system takes as never), a
// value it cannot have, or one it cannot read, give the fallback.
std::chrono::milliseconds SystemLeaseBreakTime()
{
    int seconds = 0;
    if (std::FILE *setting = std::fopen("/proc/sys/fs/lease-break-time", "re")) {
        if (std::fscanf(setting, "%d", &seconds) != 1)
            seconds = 0;
        std::fclose(setting);
    }
    if (seconds <= 0 || seconds > LeaseBreakSeconds)
        seconds = LeaseBreakSeconds;
    return std::chrono::seconds(seconds) + PastTheBreak;
}

// The wait for a file held by another program: the one set, or the system's.
std::chrono::milliseconds HeldOpenWait()
{
    const int set = HeldWaitSet.load();
    // Read only once an open is held: the system may be set otherwise while the program runs.
    return set > 0 ? std::chrono::milliseconds(set) : SystemLeaseBreakTime();
}

// Opens path as OpenUnlessHeld opens a name, for the file of that name: what the system keeps
// answering "would block" for is recorded, and waited for once in a step, by the name.
int OpenUnlessHeldAs(OpenCall open, const char *path, const char *name, int flags, int mode)
{
    using Clock = std::chrono::steady_clock;
    const auto letGo = [name] {
        // Let go since: a hold there later is another.
        if (Held == name)
            Held.clear();
    };
    int fd = open(path, flags, mode);
    if (fd >= 0 || errno != EWOULDBLOCK) {
        if (fd >= 0)
            letGo();
        return fd;
    }
    // A name is waited for once in the step under way, within one wait from the moment it first
    // answered so, whether or not it was opened in between: a holder that never lets go may have
    // its hold turned by the system, at the end of its lease break time, into one that lets the
    // file be read but not written, and an open to write it later in the step would wait the whole
    // time again.
    Clock::time_point until = HeldWaitNow() + HeldOpenWait();
    if (StepDepth > 0) {
        const auto waiting = std::find_if(WaitsInStep.begin(), WaitsInStep.end(),
                                          [name](const auto &wait) { return wait.first == name; });
        if (waiting != WaitsInStep.end())
            until = waiting->second;
        else
            WaitsInStep.emplace_back(name, until);
    }
    while (HeldWaitNow() < until) {
        PauseInHeldWait(std::chrono::milliseconds(10));
        fd = open(path, flags, mode);
        if (fd >= 0 || errno != EWOULDBLOCK) {
            if (fd >= 0)
                letGo();
            return fd;
        }
    }
    Held = name;
    errno = EWOULDBLOCK;
    return -1;
}

// Whether the name still leads to the file of that identity, no link followed.
bool StillAtName(const char *name, const FileIdentity &identity)
{
    struct stat there = {};
    return LookAtName(name, &there) == 0 && IsFileAt(there, identity);
}

// Opens, as asked, the file that the reference refers to, through the system's name for the
// reference (/proc/self/fd/<n>), which leads to that very file whatever stands at its name by now:
// no link followed, nothing else opened. Where the system gives no such name (no /proc), nothing
// is opened, as the file looked at could not be opened for certain: EOPNOTSUPP.
int OpenReferred(int reference, const char *name, int flags, int mode)
{
    char through[32];
    std::snprintf(through, sizeof through, "/proc/self/fd/%d", reference);
    // The system's name for a reference is a link of its own, which O_NOFOLLOW would refuse.
    const int fd = OpenUnlessHeldAs(SystemOpen, through, name, (flags & ~O_NOFOLLOW) | O_NOCTTY, mode);
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR))
        errno = EOPNOTSUPP;
    return fd;
}

int OpenAndKnow(const char *name, int flags, int mode)
{
    const bool expected = Expecting && std::strcmp(name, Expecting) == 0;
    const MayKeep beside = expected ? KeepBeside : nullptr;
    const int asked = beside ? flags | O_NOFOLLOW : flags;
    int error = 0;
    // What stands already at a name beside a database file (an open that makes nothing) is looked
    // at first through a reference that opens nothing of it, and opened only where the program may
    // keep it there, through the reference itself: the layer changes what it has opened (OpenSeen,
    // SystemFiles.h), and whatever is put at the name meanwhile is never opened. The reference
    // keeps the file's number its own until the open has shown the file to be kept.
    const bool standing = beside && (flags & O_CREAT) == 0;
    int reference = -1;
    struct stat referred = {};
    bool refused = false;
    if (standing) {
        reference = SystemOpen(name, O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
        if (reference < 0 || LookAtOpened(reference, &referred) != 0) {
            error = errno;
        } else if (!beside(name, referred)) {
            error = S_ISLNK(referred.st_mode) ? ELOOP : EINVAL;
            refused = true;
        }
    }
    // Opened without waiting: the system's open of a pipe waits for the pipe's other end, for good
    // where there is none, and the layer opens to read a file it was refused to write (one it was to
    // make, say, where a pipe was put meanwhile). A regular file that another holds a lease on (a
    // file server may) answers at once that the open would wait for the lease to be let go, which
    // the system ends within its lease break time: it is tried again until then, and no longer.
    int fd = -1;
    if (!standing) {
        fd = OpenUnlessHeld(SystemOpen, name, asked | O_NONBLOCK, mode);
        error = errno;
    } else if (reference >= 0 && error == 0) {
        fd = OpenReferred(reference, name, asked | O_NONBLOCK, mode);
        error = errno;
    }
    if (fd >= 0 && std::string_view(name).ends_with(LogIndexSuffix)) {
        struct stat info = {};
        if (::fstat(fd, &info) == 0) {
            const std::lock_guard<std::mutex> guard(IndexesMutex);
            Indexes[name] = IdentityOf(info);
        }
    }
    if (expected) {
        struct stat info = {};
        if (fd >= 0 && LookAtOpened(fd, &info) == 0) {
            Seen.identity = IdentityOf(info);
            Seen.mode = info.st_mode;
            Seen.links = info.st_nlink;
            // Anything but a regular file is never the engine's: the layer does not keep it, nor
            // touch it. Beside a database file, the file opened is kept only as the program may
            // keep it there, as it is now (a second name given to it since the look is another's
            // to write through), and only while the name still leads to it: the write that needs
            // it is refused, and told with what stands there instead.
            if (!S_ISREG(info.st_mode) ||
                (standing && (IdentityOf(info) != IdentityOf(referred) || !beside(name, info) ||
                              !StillAtName(name, IdentityOf(info))))) {
                ::close(fd);
                fd = -1;
                error = EINVAL;
                Seen.other = true;
            }
        } else if (fd >= 0) {
            Seen.identity.reset();
        }
        if (refused || (fd < 0 && error == ELOOP && (asked & O_NOFOLLOW)))
            Seen.other = true;
        if (fd < 0 && !Tried)
            Seen.firstError = error;
        Tried = true;
    }
    if (reference >= 0)
        ::close(reference);
    // What the layer keeps is open as it asked.
    if (fd >= 0 && (flags & O_NONBLOCK) == 0)
        ::fcntl(fd, F_SETFL, flags);
    // The layer reads the system's error after the call.
    errno = error;
    return fd;
}

bool SetUp()
{
    System = sqlite3_vfs_find(nullptr);
    if (!System || System->iVersion < 3)
        return false;
    // Every file the layer opens is opened through the system's open call, which the layer lets a
    // program put its own before: the program learns which file the layer opened under a name,
    // which a look at the name afterwards cannot tell.
    SystemOpen = reinterpret_cast<OpenCall>(System->xGetSystemCall(System, "open"));
    if (!SystemOpen || System->xSetSystemCall(
                           System, "open", reinterpret_cast<sqlite3_syscall_ptr>(&OpenAndKnow)) != SQLITE_OK)
        SystemOpen = nullptr;
    return true;
}

} // namespace

int SetHeldOpenWait(int milliseconds)
{
    return HeldWaitSet.exchange(milliseconds);
}

HeldWaitClock SetHeldWaitClock(HeldWaitClock clock)
{
    const bool set = clock.now && clock.pause;
    return {WaitClockNow.exchange(set ? clock.now : nullptr),
            WaitClockPause.exchange(set ? clock.pause : nullptr)};
}

std::chrono::steady_clock::time_point HeldWaitNow()
{
    const auto set = WaitClockNow.load();
    return set ? set() : std::chrono::steady_clock::now();
}

int OpenUnlessHeld(OpenCall open, const char *name, int flags, int mode)
{
    return OpenUnlessHeldAs(open, name, name, flags, mode);
}

QByteArray LastHeld()
{
    return QByteArray::fromStdString(Held);
}

OneWaitStep::OneWaitStep()
{
    if (StepDepth++ == 0)
        WaitsInStep.clear();
}

OneWaitStep::~OneWaitStep()
{
    if (--StepDepth == 0)
        WaitsInStep.clear();
}

bool WaitedInStep(const QByteArray &name)
{
    return std::any_of(WaitsInStep.begin(), WaitsInStep.end(),
                       [&name](const auto &wait) { return name == wait.first.c_str(); });
}

sqlite3_vfs *SystemLayer()
{
    static const bool ready = SetUp();
    return ready ? System : nullptr;
}

void ExpectOpen(const char *name, MayKeep mayKeep)
{
    Expecting = name;
    KeepBeside = mayKeep;
    Tried = false;
    Seen = OpenSeen{};
}

OpenSeen TakeOpen()
{
    Expecting = nullptr;
    return Seen;
}

std::optional<FileIdentity> IndexOpened(const QByteArray &name)
{
    const std::lock_guard<std::mutex> guard(IndexesMutex);
    const auto found = Indexes.find(name.toStdString());
    return found == Indexes.end() ? std::nullopt : std::optional<FileIdentity>(found->second);
}

std::vector<std::max_align_t> RoomForASystemFile()
{
    return std::vector<std::max_align_t>(
        (static_cast<std::size_t>(SystemLayer()->szOsFile) + sizeof(std::max_align_t) - 1) /
        sizeof(std::max_align_t));
}

int SizeOnDisk(sqlite3_file *file, qint64 *size)
{
    sqlite3_int64 bytes = 0;
    const int rc = file->pMethods->xFileSize(file, &bytes);
    *size = bytes;
    return rc;
}

int WriteError(sqlite3_file *file, int rc)
{
    int number = 0;
    if (file->pMethods->xFileControl(file, SQLITE_FCNTL_LAST_ERRNO, &number) != SQLITE_OK)
        number = 0;
    if (number == 0 && (rc & 0xff) == SQLITE_FULL)
        number = ENOSPC;
    return number;
}

FileIdentity IdentityOf(const struct stat &there)
{
    return {static_cast<quint64>(there.st_dev), static_cast<quint64>(there.st_ino)};
}

bool IsFileAt(const struct stat &there, const std::optional<FileIdentity> &identity)
{
    return S_ISREG(there.st_mode) && identity && IdentityOf(there) == *identity;
}

// Only the type, device, file number and count of names are asked of the system. Asked for the
// file's times too, as lstat asks, a system that stamps changes finely only once their times have
// been read (Linux since 6.13) gives the journal's next write a time of its own, which it then has
// to write with it: looking at the journal before the writes of every entry, as the program does,
// made each entry take a tenth longer to store.
int LookAtName(const char *name, struct stat *there)
{
    constexpr unsigned Asked = STATX_TYPE | STATX_INO | STATX_NLINK;
    struct statx seen = {};
    if (::statx(AT_FDCWD, name, AT_SYMLINK_NOFOLLOW, Asked, &seen) != 0) {
        // Nothing there is the answer; any other failure may be the call's alone (a system without
        // it, or a sandbox that refuses it), so the name is looked at the whole way.
        if (errno == ENOENT)
            return -1;
        return ::lstat(name, there);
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

std::shared_ptr<const FileReference> FileReference::On(const char *name, const FileIdentity &identity)
{
    const int fd = ::open(name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat there = {};
    if (::fstat(fd, &there) != 0 || !IsFileAt(there, identity)) {
        ::close(fd);
        return nullptr;
    }
    return std::shared_ptr<const FileReference>(new FileReference(fd, identity));
}

FileReference::~FileReference()
{
    ::close(fd_);
}

SystemFile::SystemFile(const QByteArray &name)
{
    sqlite3_vfs *system = SystemLayer();
    if (!system || name.isEmpty())
        return;
    storage_ = RoomForASystemFile();
    auto *file = reinterpret_cast<sqlite3_file *>(storage_.data());
    int flags = 0;
    const int rc =
        system->xOpen(system, name.constData(), file, SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB, &flags);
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

} // namespace platform::dao
