#pragma once

// The file system the engine opens the program's files through (FileSystem.cpp): the system's own,
// with a watch (FileWatch.h) over every database file and a mark in every journal (Journal.h), and
// what the engine's writes replace in a write-ahead log kept while a start may put it back.

#include "platform/Sqlite.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>
#include <vector>

namespace platform::dao {

// The name of the file system that the program opens its files through, or nothing when it
// cannot be set up.
const char *WatchingFileSystem();

// The size of a file open through the system's own file layer: SQLITE_OK, or the disk's error.
int SizeOnDisk(sqlite3_file *file, qint64 *size);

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

// What the engine's writes replace in the write-ahead log of that name, kept from Keep, once the
// start that opens the file holds it alone, until this goes, so that the log can be put back as it
// was: the bytes each write replaced, and the log's length before the first of them. Only the
// engine's own writes while the start holds the file are kept: what another program wrote into the
// log before (while the start waited for the file) stays. The engine writes a log past the last
// transaction it takes up of it, over what follows that, with a new header where it takes up none;
// it cuts a log only where a limit to its size is set, which the program never sets.
class LogKeeping
{
public:
    explicit LogKeeping(const QByteArray &log) : log_(log) {}
    ~LogKeeping();
    LogKeeping(const LogKeeping &) = delete;
    LogKeeping &operator=(const LogKeeping &) = delete;

    // The engine's writes to the log are kept from now on.
    void Keep();

    // Keeps what a write of the engine's about to go to the log replaces, read through the
    // system's own file layer: SQLITE_OK, or the disk's error, for which the write is not made.
    int Replacing(sqlite3_file *log, int amount, qint64 offset);
    // Puts back what the engine's writes replaced, the last first, and cuts the log to its
    // length before them, synced, as far as the disk lets it; only into the file the engine wrote,
    // should another have been put at the log's name since.
    void PutBack() const;

private:
    struct Replaced
    {
        qint64 offset;
        QByteArray bytes;
    };
    QByteArray log_;
    bool kept_ = false;
    std::vector<Replaced> replaced_;
    qint64 length_ = -1;
    // The device and file number of the log the engine wrote, learnt at its first write.
    quint64 device_ = 0;
    quint64 inode_ = 0;
};

} // namespace platform::dao
