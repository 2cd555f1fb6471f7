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

#include <unistd.h>

// A disk under the engine on which a page of the survey file goes bad: once told, the page reads
// back as other bytes than were written, while the file itself (its bytes, size and times) stays
// as it was, so that no look at the file tells. Or a read of the file's header fails once, as a
// disk fails one (an I/O error). It stands in for the system's read call (pread64) of the
// engine's own file layer, beneath anything the program puts between the engine and that layer,
// for as long as it lives.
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
        CloseSurveyStore();
        sqlite3_vfs *system = sqlite3_vfs_find("unix");
        system->xSetSystemCall(system, "pread64", reinterpret_cast<sqlite3_syscall_ptr>(original_));
        pageSize_.store(0);
        failHeader_.store(false);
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

    // The next read of the file's header (a read from its first byte) fails with an I/O error;
    // the reads after it read as the system does.
    void FailNextHeaderRead(const QString &path)
    {
        path_ = QFile::encodeName(QFileInfo(path).canonicalFilePath());
        failHeader_.store(true);
    }

private:
    using Pread = ssize_t (*)(int, void *, size_t, off64_t);

    // Reads as the system does; the page gone bad reads back with a header that no page of a
    // file has. The check reads on a thread of its own, so what is told is read once it is set.
    static ssize_t Read(int fd, void *buffer, size_t size, off64_t offset)
    {
        if (offset == 0 && failHeader_.load() && NameOf(fd) == path_ && failHeader_.exchange(false)) {
            errno = EIO;
            return -1;
        }
        const ssize_t got = original_(fd, buffer, size, offset);
        const int pageSize = pageSize_.load();
        if (got <= 0 || pageSize <= 0 || offset > offset_ || offset_ >= offset + got)
            return got;
        if (NameOf(fd) != path_)
            return got;
        unsigned char *page = static_cast<unsigned char *>(buffer) + (offset_ - offset);
        std::fill(page, page + std::min<qint64>(pageSize, offset + got - offset_), 0xEE);
        return got;
    }

    static QByteArray NameOf(int fd)
    {
        char name[4096] = {};
        const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
        const ssize_t length = ::readlink(link.constData(), name, sizeof name - 1);
        return length > 0 ? QByteArray(name, static_cast<int>(length)) : QByteArray();
    }

    static inline Pread original_ = nullptr;
    static inline QByteArray path_;
    static inline qint64 offset_ = 0;
    static inline std::atomic<int> pageSize_{0};
    static inline std::atomic<bool> failHeader_{false};
};
