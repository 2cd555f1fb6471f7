#pragma once

// The file system the engine opens the program's files through (FileSystem.cpp): the system's own,
// with a watch (FileWatch.h) over every database file, a mark in every journal (Journal.h), and
// what the engine's writes replace in a write-ahead log kept while a start may put it back (Log.h).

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

} // namespace platform::dao
