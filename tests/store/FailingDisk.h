#pragma once

#include "store/SurveyStore.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include <unistd.h>

// A disk under the engine on which a page of the survey file goes bad: once told, the page reads
// back as other bytes than were written, or its reads fail as the disk's, while the file itself
// (its bytes, size and times) stays as it was, so that no look at the file tells. It stands in
// for the system's read call (pread64) of the engine's own file layer, beneath anything the
// program puts between the engine and that layer, for as long as it lives.
class FailingDisk
{
public:
    FailingDisk()
    {
        sqlite3_vfs *system = sqlite3_vfs_find("unix");
        original_ = reinterpret_cast<Pread>(system->xGetSystemCall(system, "pread64"));
        system->xSetSystemCall(system, "pread64", reinterpret_cast<sqlite3_syscall_ptr>(&Read));
    }
    // The survey, read through it, is let go first.
    ~FailingDisk()
    {
        ReleaseReads();
        CloseSurveyStore();
        sqlite3_vfs *system = sqlite3_vfs_find("unix");
        system->xSetSystemCall(system, "pread64", reinterpret_cast<sqlite3_syscall_ptr>(original_));
        pageSize_.store(0);
        readsToFail_.store(false);
    }
    FailingDisk(const FailingDisk &) = delete;
    FailingDisk &operator=(const FailingDisk &) = delete;

    // From now on the page of the file that begins at offset reads back as gone bad.
    void FailPage(const QString &path, qint64 offset, int pageSize)
    {
        path_ = QFile::encodeName(QFileInfo(path).canonicalFilePath());
        offset_ = offset;
        pageSize_.store(pageSize);
    }

    // Every read, for FailReads.
    static constexpr int Every = -1;
    // From now on the reads of the file that take in the byte at offset fail, as the disk's
    // reads fail (EIO), once that many of them have gone well: every one after them, or only as
    // many as failing, after which they go well again.
    void FailReads(const QString &path, qint64 offset, int wellBefore, int failing = Every)
    {
        path_ = QFile::encodeName(QFileInfo(path).canonicalFilePath());
        failingAt_ = offset;
        readsWell_.store(wellBefore);
        readsFailing_.store(failing);
        readsSeen_.store(0);
        readsToFail_.store(true);
    }

    // From now on the reads of the file are counted, and the one after that many fails, as the
    // disk's reads fail (EIO), wherever in the file it reads; the reads after it go well.
    void FailRead(const QString &path, int wellBefore) { FailReads(path, AnyOffset, wellBefore, 1); }
    // The reads of the file counted since FailReads or FailRead.
    static int ReadsSeen() { return readsSeen_.load(); }

    // From now on the reads of the file go well again.
    void ReadWell() { readsToFail_.store(false); }

    // From now on the reads of the file wait, as on a disk that is slow to answer, until
    // ReleaseReads.
    void HoldReads(const QString &path)
    {
        const std::lock_guard<std::mutex> lock(holding_);
        path_ = QFile::encodeName(QFileInfo(path).canonicalFilePath());
        held_ = true;
        waiting_ = 0;
        heldAfter_ = 0;
        notHeld_ = {};
        until_ = nullptr;
    }
    // From now on the reads of the file made on other threads than this one wait, once that many
    // bytes have been asked of them, until `until` holds (looked at every millisecond, on the
    // thread that waits) or ReleaseReads: a check on a thread of its own is held at a point of
    // its walk, and goes on once the test's own thread, however late a busy machine lets it
    // act, has done what `until` tells. This thread's own reads go on.
    void HoldOtherThreadsReads(const QString &path, qint64 after, std::function<bool()> until)
    {
        const std::lock_guard<std::mutex> lock(holding_);
        path_ = QFile::encodeName(QFileInfo(path).canonicalFilePath());
        held_ = true;
        waiting_ = 0;
        heldAfter_ = after;
        notHeld_ = std::this_thread::get_id();
        until_ = std::move(until);
    }
    // Waits until a read of the file is held; false when none is, after a long wait (by default
    // as long as ctest gives a test, so that one that must go on after it gives its own).
    bool AwaitHeldRead(std::chrono::seconds longest = std::chrono::seconds(60))
    {
        std::unique_lock<std::mutex> lock(holding_);
        return changed_.wait_for(lock, longest, [] { return waiting_ > 0; });
    }
    void ReleaseReads()
    {
        {
            const std::lock_guard<std::mutex> lock(holding_);
            held_ = false;
            until_ = nullptr;
        }
        changed_.notify_all();
    }

private:
    using Pread = ssize_t (*)(int, void *, size_t, off64_t);

    static void WaitWhileHeld(int fd, size_t size)
    {
        std::unique_lock<std::mutex> lock(holding_);
        if (!held_ || std::this_thread::get_id() == notHeld_ || !OfTheFile(fd))
            return;
        if (heldAfter_ > 0) {
            heldAfter_ -= static_cast<qint64>(size);
            return;
        }
        ++waiting_;
        changed_.notify_all();
        if (until_) {
            while (held_ && !until_())
                changed_.wait_for(lock, std::chrono::milliseconds(1));
        } else {
            changed_.wait(lock, [] { return !held_; });
        }
        --waiting_;
    }

    static bool OfTheFile(int fd)
    {
        char name[4096] = {};
        const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
        const ssize_t length = ::readlink(link.constData(), name, sizeof name - 1);
        return length > 0 && QByteArray(name, static_cast<int>(length)) == path_;
    }

    // Reads as the system does; the page gone bad reads back with a header that no page of a
    // file has, or fails. The check reads on a thread of its own, so what is told is read once it
    // is set.
    static ssize_t Read(int fd, void *buffer, size_t size, off64_t offset)
    {
        WaitWhileHeld(fd, size);
        const bool counted = readsToFail_.load() && OfTheFile(fd);
        if (counted)
            ++readsSeen_;
        if (counted &&
            (failingAt_ == AnyOffset ||
             (offset <= failingAt_ && failingAt_ < offset + static_cast<off64_t>(size))) &&
            readsWell_.fetch_sub(1) <= 0) {
            if (readsFailing_.load() > 0 && readsFailing_.fetch_sub(1) == 1)
                readsToFail_.store(false);
            errno = EIO;
            return -1;
        }
        const ssize_t got = original_(fd, buffer, size, offset);
        const int pageSize = pageSize_.load();
        if (got <= 0 || pageSize <= 0 || offset > offset_ || offset_ >= offset + got || !OfTheFile(fd))
            return got;
        unsigned char *page = static_cast<unsigned char *>(buffer) + (offset_ - offset);
        std::fill(page, page + std::min<qint64>(pageSize, offset + got - offset_), 0xEE);
        return got;
    }

    static constexpr qint64 AnyOffset = -1;
    static inline Pread original_ = nullptr;
    static inline std::atomic<int> readsSeen_{0};
    static inline QByteArray path_;
    // Where the page gone bad begins, and where the reads that fail read.
    static inline qint64 offset_ = 0;
    static inline qint64 failingAt_ = 0;
    static inline std::atomic<int> pageSize_{0};
    static inline std::atomic<bool> readsToFail_{false};
    static inline std::atomic<int> readsWell_{0};
    static inline std::atomic<int> readsFailing_{Every};
    static inline std::mutex holding_;
    static inline std::condition_variable changed_;
    static inline bool held_ = false;
    static inline int waiting_ = 0;
    // The bytes still to be read before the reads are held, the thread whose reads are not, and
    // what lets them go on.
    static inline qint64 heldAfter_ = 0;
    static inline std::thread::id notHeld_;
    static inline std::function<bool()> until_;
};
