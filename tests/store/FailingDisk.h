#pragma once

#include "store/SurveyStore.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sqlite3.h>

#include <algorithm>

// A disk under the engine on which a page of the survey file goes bad: once told, the page reads
// back as other bytes than were written, while the file itself (its bytes, size and times) stays
// as it was, so that no look at the file tells. Files are otherwise read and written through the
// system's own layer. The engine's files are opened through it while it stands.
class FailingDisk
{
public:
    FailingDisk()
    {
        system_ = sqlite3_vfs_find(nullptr);
        vfs_ = *system_;
        vfs_.zName = "kestrova-test-failing-disk";
        vfs_.szOsFile = static_cast<int>(sizeof(File)) + system_->szOsFile;
        vfs_.pAppData = this;
        vfs_.xOpen = &Open;
        sqlite3_vfs_register(&vfs_, 1);
    }
    // The survey, opened through it, is let go first.
    ~FailingDisk()
    {
        CloseSurveyStore();
        sqlite3_vfs_unregister(&vfs_);
    }
    FailingDisk(const FailingDisk &) = delete;
    FailingDisk &operator=(const FailingDisk &) = delete;

    // From now on the page of the file that begins at offset reads back as gone bad.
    void FailPage(const QString &path, qint64 offset, int pageSize)
    {
        path_ = QFile::encodeName(path);
        offset_ = offset;
        pageSize_ = pageSize;
    }

private:
    struct File
    {
        sqlite3_file base;
        FailingDisk *disk;
        // The engine's name of a database file, kept by the engine until the file is closed.
        const char *name;
        sqlite3_file *own() { return reinterpret_cast<sqlite3_file *>(this + 1); }
    };

    static int Open(sqlite3_vfs *vfs, sqlite3_filename name, sqlite3_file *opened, int flags, int *outFlags)
    {
        auto *disk = static_cast<FailingDisk *>(vfs->pAppData);
        auto *file = reinterpret_cast<File *>(opened);
        file->base.pMethods = nullptr;
        file->disk = disk;
        file->name = flags & SQLITE_OPEN_MAIN_DB ? name : nullptr;
        const int rc = disk->system_->xOpen(disk->system_, name, file->own(), flags, outFlags);
        if (file->own()->pMethods)
            file->base.pMethods = &Methods;
        return rc;
    }

    static sqlite3_file *Own(sqlite3_file *file) { return reinterpret_cast<File *>(file)->own(); }

    static int Read(sqlite3_file *opened, void *buffer, int amount, sqlite3_int64 offset)
    {
        auto *file = reinterpret_cast<File *>(opened);
        const int rc = file->own()->pMethods->xRead(file->own(), buffer, amount, offset);
        const FailingDisk &disk = *file->disk;
        if (rc == SQLITE_OK && disk.pageSize_ > 0 && offset <= disk.offset_ &&
            disk.offset_ < offset + amount && file->name && disk.path_ == file->name) {
            // The page's header says what no page of the file is.
            unsigned char *page = static_cast<unsigned char *>(buffer) + (disk.offset_ - offset);
            std::fill(page, page + std::min<qint64>(disk.pageSize_, offset + amount - disk.offset_), 0xEE);
        }
        return rc;
    }

    static const sqlite3_io_methods Methods;

    sqlite3_vfs *system_ = nullptr;
    sqlite3_vfs vfs_{};
    QByteArray path_;
    qint64 offset_ = 0;
    int pageSize_ = 0;
};

inline const sqlite3_io_methods FailingDisk::Methods = {
    1,
    [](sqlite3_file *f) {
        const int rc = Own(f)->pMethods->xClose(Own(f));
        f->pMethods = nullptr;
        return rc;
    },
    &FailingDisk::Read,
    [](sqlite3_file *f, const void *b, int n, sqlite3_int64 o) {
        return Own(f)->pMethods->xWrite(Own(f), b, n, o);
    },
    [](sqlite3_file *f, sqlite3_int64 size) { return Own(f)->pMethods->xTruncate(Own(f), size); },
    [](sqlite3_file *f, int flags) { return Own(f)->pMethods->xSync(Own(f), flags); },
    [](sqlite3_file *f, sqlite3_int64 *size) { return Own(f)->pMethods->xFileSize(Own(f), size); },
    [](sqlite3_file *f, int lock) { return Own(f)->pMethods->xLock(Own(f), lock); },
    [](sqlite3_file *f, int lock) { return Own(f)->pMethods->xUnlock(Own(f), lock); },
    [](sqlite3_file *f, int *out) { return Own(f)->pMethods->xCheckReservedLock(Own(f), out); },
    [](sqlite3_file *f, int op, void *arg) { return Own(f)->pMethods->xFileControl(Own(f), op, arg); },
    [](sqlite3_file *f) { return Own(f)->pMethods->xSectorSize(Own(f)); },
    [](sqlite3_file *f) { return Own(f)->pMethods->xDeviceCharacteristics(Own(f)); },
    // A first version of the file layer: no shared memory (no write-ahead log) and no mapping of
    // the file, so that every page is read through Read.
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};
