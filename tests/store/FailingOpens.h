#pragma once

#include "platform/dao/SystemFiles.h"

#include <QByteArray>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

// The system's opens to write (or make) one file, or any file under one folder, failing with the system's
// error given, for as long as this lives: every one, as on a disk that takes no writes, or the first one
// alone, as an open that fails once. With Opens::All, the opens to read fail too, as for a file that
// another program holds ("would block"); a reference that opens nothing of the file (O_PATH) is
// still given, as the system gives one past such a hold. A file is met by its name, or through the
// system's name for a reference to it (/proc/self/fd/<n>). The test program's open stands before
// the system's own (SystemCalls.cpp), so the engine's file layer, the program's watch over the
// layer's opens, and the program's own opens all meet the failure as they would meet the system's.
class FailingOpens
{
public:
    enum class Times { First, Every };
    enum class Opens { ToWrite, All };

    FailingOpens(const QByteArray &under, int error, Times times, Opens opens = Opens::ToWrite)
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        under_ = under;
        error_ = error;
        times_ = times;
        reads_.store(opens == Opens::All, std::memory_order_relaxed);
        failed_ = 0;
        failedAt_.clear();
        armed_.store(true, std::memory_order_release);
    }
    ~FailingOpens()
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        armed_.store(false, std::memory_order_release);
    }
    FailingOpens(const FailingOpens &) = delete;
    FailingOpens &operator=(const FailingOpens &) = delete;

    // How many opens failed so far.
    static int Failed()
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        return failed_;
    }
    // When each open that failed so far was made, in order, by the clock of the wait for a held
    // file (HeldWaitClock.h).
    static std::vector<std::chrono::steady_clock::time_point> FailedAt()
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        return failedAt_;
    }

    // Called for every open of the process before the system's: whether it is to fail, with errno
    // then set.
    static bool Fails(const char *name, int flags)
    {
        if (!armed_.load(std::memory_order_acquire) || !name || (flags & O_PATH))
            return false;
        if ((flags & O_ACCMODE) == O_RDONLY && !(flags & O_CREAT) && !reads_.load(std::memory_order_relaxed))
            return false;
        QByteArray named(name);
        if (named.startsWith("/proc/self/fd/")) {
            char file[4096] = {};
            const ssize_t length = ::readlink(name, file, sizeof file - 1);
            named = QByteArray(file, length > 0 ? static_cast<int>(length) : 0);
        }
        const std::lock_guard<std::mutex> guard(mutex_);
        if (!armed_.load(std::memory_order_relaxed) || (named != under_ && !named.startsWith(under_ + '/')) ||
            (times_ == Times::First && failed_ > 0))
            return false;
        ++failed_;
        failedAt_.push_back(platform::dao::HeldWaitNow());
        errno = error_;
        return true;
    }

private:
    static inline std::atomic<bool> armed_{false};
    static inline std::atomic<bool> reads_{false};
    static inline std::mutex mutex_;
    static inline QByteArray under_;
    static inline int error_ = 0;
    static inline Times times_ = Times::Every;
    static inline int failed_ = 0;
    static inline std::vector<std::chrono::steady_clock::time_point> failedAt_;
};
