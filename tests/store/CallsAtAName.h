#pragma once

#include "platform/dao/SystemFiles.h"

#include <QByteArray>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

// The system's looks at and opens of one name (stat, lstat, statx and open, by the name itself,
// not through the system's name for a reference to a file), as the program and the engine's file
// layer make them, counted while this lives: the test program puts its own calls before the
// system's (SystemCalls.cpp), which come here. Given a call's number, before runs just before that
// call and after just after it, so that something may stand at the name for that call alone.
class CallsAtAName
{
public:
    CallsAtAName(const QByteArray &name, int at = 0, std::function<void()> before = {},
                 std::function<void()> after = {})
    {
        const std::lock_guard<std::recursive_mutex> guard(mutex_);
        name_ = name;
        at_ = at;
        before_ = std::move(before);
        after_ = std::move(after);
        count_ = 0;
        armed_.store(true);
    }
    ~CallsAtAName()
    {
        const std::lock_guard<std::recursive_mutex> guard(mutex_);
        armed_.store(false);
        before_ = nullptr;
        after_ = nullptr;
    }
    CallsAtAName(const CallsAtAName &) = delete;
    CallsAtAName &operator=(const CallsAtAName &) = delete;

    // How many calls at the name were made.
    static int Count()
    {
        const std::lock_guard<std::recursive_mutex> guard(mutex_);
        return count_;
    }

    // Around one call at a name: the call's number where the work around it is to run, or 0.
    static int Calling(const char *name)
    {
        if (!armed_.load() || !name)
            return 0;
        const std::lock_guard<std::recursive_mutex> guard(mutex_);
        if (!armed_.load() || name_ != name || inWork_)
            return 0;
        const int number = ++count_;
        if (number == at_ && before_) {
            inWork_ = true;
            before_();
            inWork_ = false;
            return number;
        }
        return 0;
    }
    static void Called(int number)
    {
        if (number == 0)
            return;
        const std::lock_guard<std::recursive_mutex> guard(mutex_);
        if (after_) {
            inWork_ = true;
            after_();
            inWork_ = false;
        }
    }

private:
    static inline std::atomic<bool> armed_{false};
    static inline std::recursive_mutex mutex_;
    static inline QByteArray name_;
    static inline int at_ = 0;
    static inline int count_ = 0;
    static inline bool inWork_ = false;
    static inline std::function<void()> before_;
    static inline std::function<void()> after_;
};

// A lease on one file that its holder never lets go, as the system answers for it: every open of
// the file answers that it would wait for the holder ("would block"), until the system's lease break
// time (given, by the clock of the wait for a held file) has passed since the first such answer; then it lets
// the file be read, turning the hold into one that still keeps it from being written, for good. A reference
// that opens nothing of the file (O_PATH) is given, as the system gives one past a lease. The file is met by
// its name, or through the system's name for a reference to it (/proc/self/fd/<n>).
class LeaseNeverLetGo
{
public:
    LeaseNeverLetGo(const QByteArray &name, int breakTime)
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        name_ = name;
        breakTime_ = breakTime;
        first_ = {};
        answered_ = 0;
        armed_.store(true);
    }
    ~LeaseNeverLetGo() { armed_.store(false); }
    LeaseNeverLetGo(const LeaseNeverLetGo &) = delete;
    LeaseNeverLetGo &operator=(const LeaseNeverLetGo &) = delete;

    // How many opens answered "would block".
    static int Answered()
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        return answered_;
    }

    // Whether an open is refused, with errno then set.
    static bool Refuses(const char *name, int flags);

private:
    static inline std::atomic<bool> armed_{false};
    static inline std::mutex mutex_;
    static inline QByteArray name_;
    static inline int breakTime_ = 0;
    static inline std::chrono::steady_clock::time_point first_;
    static inline int answered_ = 0;
};

inline bool LeaseNeverLetGo::Refuses(const char *name, int flags)
{
    if (!armed_.load() || !name || (flags & O_PATH))
        return false;
    QByteArray named(name);
    if (named.startsWith("/proc/self/fd/")) {
        char file[4096] = {};
        const ssize_t length = ::readlink(name, file, sizeof file - 1);
        named = QByteArray(file, length > 0 ? static_cast<int>(length) : 0);
    }
    const std::lock_guard<std::mutex> guard(mutex_);
    if (!armed_.load() || named != name_)
        return false;
    // The break time passes by the clock of the wait for a held file (HeldWaitClock.h).
    const std::chrono::steady_clock::time_point now = platform::dao::HeldWaitNow();
    if (answered_ == 0)
        first_ = now;
    if ((flags & O_ACCMODE) == O_RDONLY && now - first_ >= std::chrono::milliseconds(breakTime_))
        return false;
    ++answered_;
    errno = EWOULDBLOCK;
    return true;
}
