#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include "platform/dao/FileSystem.h"

#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The engine's writes to files, seen one by one as they go to the system: the test's own work
// runs before or after any of them. Stands in for the system's pwrite64 in the engine's file
// system for as long as it lives.
class EngineWrites
{
public:
    // Given the name of the file written to; runs just before the write.
    using Around = std::function<void(const QString &file)>;

    explicit EngineWrites(Around before, Around after = {})
    {
        sqlite3_vfs *system = sqlite3_vfs_find("unix");
        original_ = reinterpret_cast<Pwrite>(system->xGetSystemCall(system, "pwrite64"));
        before_ = std::move(before);
        after_ = std::move(after);
        system->xSetSystemCall(system, "pwrite64", reinterpret_cast<sqlite3_syscall_ptr>(&Write));
    }
    ~EngineWrites()
    {
        sqlite3_vfs *system = sqlite3_vfs_find("unix");
        system->xSetSystemCall(system, "pwrite64", reinterpret_cast<sqlite3_syscall_ptr>(original_));
        before_ = nullptr;
        after_ = nullptr;
        failing_ = false;
        cutting_ = false;
        failNext_ = false;
        full_ = false;
    }
    EngineWrites(const EngineWrites &) = delete;
    EngineWrites &operator=(const EngineWrites &) = delete;

    // From now on every write fails, as on a disk that has failed, and nothing more is written.
    static void FailFromNowOn() { failing_ = true; }

    // The disk fills up in the middle of the next write: half of it is written, and the system's
    // next call, for the rest, fails for want of room (ENOSPC). From then on the disk is full: a
    // write that would make a file longer fails so, before writing anything, while one within a
    // file's length goes well (its room is taken already), until MakeRoom.
    static void FillUpInTheNextWrite() { cutting_ = true; }
    static void MakeRoom() { full_ = false; }

    // Where the write under way goes in its file, for the work run before or after it.
    static qint64 Offset() { return offset_; }
    static qint64 Size() { return size_; }

private:
    using Pwrite = ssize_t (*)(int, const void *, size_t, off64_t);

    static ssize_t Write(int fd, const void *buffer, size_t size, off64_t offset)
    {
        char name[4096] = {};
        const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
        const ssize_t length = ::readlink(link.constData(), name, sizeof name - 1);
        const QString file = QFile::decodeName(QByteArray(name, length > 0 ? static_cast<int>(length) : 0));
        offset_ = offset;
        size_ = static_cast<qint64>(size);
        if (before_)
            before_(file);
        if (failing_) {
            errno = EIO;
            return -1;
        }
        if (cutting_) {
            cutting_ = false;
            failNext_ = true;
            const ssize_t half = original_(fd, buffer, size / 2, offset);
            if (after_)
                after_(file);
            return half;
        }
        if (failNext_) {
            failNext_ = false;
            full_ = true;
            errno = ENOSPC;
            return -1;
        }
        struct stat info = {};
        if (full_ && (::fstat(fd, &info) != 0 || offset + static_cast<off64_t>(size) > info.st_size)) {
            errno = ENOSPC;
            return -1;
        }
        const ssize_t written = original_(fd, buffer, size, offset);
        if (after_)
            after_(file);
        return written;
    }

    static inline Pwrite original_ = nullptr;
    static inline Around before_;
    static inline Around after_;
    static inline bool failing_ = false;
    static inline bool cutting_ = false;
    static inline bool failNext_ = false;
    static inline qint64 offset_ = 0;
    static inline qint64 size_ = 0;
    static inline bool full_ = false;
};

// The files that work writes to, one a write, in the order the engine writes them: for an entry,
// the survey file and its journal.
inline std::vector<QString> WritesOf(const std::function<void()> &work)
{
    std::vector<QString> written;
    const EngineWrites counting([&](const QString &file) { written.push_back(file); });
    work();
    return written;
}

// The system's lstat, seen as it answers: while it lives, work runs just after the look at the
// name given, the first time it is looked at, before the caller goes on. The test program puts its
// own lstat before the system's (SystemCalls.cpp), which comes here.
class AfterTheLook
{
public:
    AfterTheLook(const QByteArray &name, std::function<void()> work)
    {
        name_ = name;
        work_ = std::move(work);
        armed_.store(true);
    }
    ~AfterTheLook()
    {
        armed_.store(false);
        work_ = nullptr;
    }
    AfterTheLook(const AfterTheLook &) = delete;
    AfterTheLook &operator=(const AfterTheLook &) = delete;

    static void Looked(const char *name)
    {
        if (armed_.load() && name_ == name && armed_.exchange(false))
            work_();
    }

private:
    static inline std::atomic<bool> armed_{false};
    static inline QByteArray name_;
    static inline std::function<void()> work_;
};

// The system's open, seen as the engine's file layer asks it to open a file that stands at a name
// to read and write, beneath the program's watch over the layer's opens: while it lives, work runs
// just before the first such open of the file whose name ends as given (asked by that name, or
// through the system's name for a reference to the file, /proc/self/fd/<n>), before the system
// opens anything. The test program puts its own open before the system's (SystemCalls.cpp), which comes
// here.
class BeforeTheOpen
{
public:
    BeforeTheOpen(const QByteArray &ending, std::function<void(const QByteArray &name)> work)
    {
        ending_ = ending;
        work_ = std::move(work);
        armed_.store(true);
    }
    ~BeforeTheOpen()
    {
        armed_.store(false);
        work_ = nullptr;
    }
    BeforeTheOpen(const BeforeTheOpen &) = delete;
    BeforeTheOpen &operator=(const BeforeTheOpen &) = delete;

    // Whether the work has run.
    static bool Done() { return !work_; }

    static void Opening(const char *name, int flags)
    {
        if (!armed_.load() || !name || (flags & (O_PATH | O_CREAT)) || (flags & O_ACCMODE) != O_RDWR)
            return;
        QByteArray named(name);
        if (named.startsWith("/proc/self/fd/")) {
            char file[4096] = {};
            const ssize_t length = ::readlink(name, file, sizeof file - 1);
            named = QByteArray(file, length > 0 ? static_cast<int>(length) : 0);
        }
        if (named.endsWith(ending_) && armed_.exchange(false)) {
            const auto work = std::move(work_);
            work_ = nullptr;
            work(named);
        }
    }

private:
    static inline std::atomic<bool> armed_{false};
    static inline QByteArray ending_;
    static inline std::function<void(const QByteArray &)> work_;
};

// The system's open call as the engine's file layer makes it, with work run just before the first
// call for a name that ends as given, for as long as it lives.
class EngineOpens
{
public:
    using Open = int (*)(const char *, int, int);
    EngineOpens(const char *ending, std::function<void(const QByteArray &name)> before)
    {
        // The program's own file system puts its look at every open first: it is set up before.
        platform::dao::WatchingFileSystem();
        sqlite3_vfs *system = sqlite3_vfs_find("unix");
        original_ = reinterpret_cast<Open>(system->xGetSystemCall(system, "open"));
        ending_ = ending;
        before_ = std::move(before);
        system->xSetSystemCall(system, "open", reinterpret_cast<sqlite3_syscall_ptr>(&Opening));
    }
    ~EngineOpens()
    {
        sqlite3_vfs *system = sqlite3_vfs_find("unix");
        system->xSetSystemCall(system, "open", reinterpret_cast<sqlite3_syscall_ptr>(original_));
        before_ = nullptr;
    }
    EngineOpens(const EngineOpens &) = delete;
    EngineOpens &operator=(const EngineOpens &) = delete;

    static bool Done() { return !before_; }

private:
    static int Opening(const char *name, int flags, int mode)
    {
        if (before_ && QByteArray(name).endsWith(ending_)) {
            const auto before = std::move(before_);
            before_ = nullptr;
            before(QByteArray(name));
        }
        return original_(name, flags, mode);
    }

    static inline Open original_ = nullptr;
    static inline QByteArray ending_;
    static inline std::function<void(const QByteArray &)> before_;
};
