#pragma once

// The file system the engine opens the program's files through (FileSystem.cpp): the system's own,
// with a watch (FileWatch.h) over every database file, a mark in every journal (Journal.h), the
// journal kept at its name (rule 23, Journal.h), and what the engine's writes replace in a
// write-ahead log kept while a start may put it back (Log.h).

#include "platform/Sqlite.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>
#include <vector>

namespace platform::dao {

class FileWatch;

// The name of the file system that the program opens its files through, or nothing when it
// cannot be set up.
const char *WatchingFileSystem();

// The size of a file open through the system's own file layer: SQLITE_OK, or the disk's error.
int SizeOnDisk(sqlite3_file *file, qint64 *size);

// How the journal of a database file the engine has open stands at the journal's name (rule 23,
// Journal.h).
struct JournalPlace
{
    enum Outcome {
        AtItsName, // the journal the engine writes through is there; or it has none open, and
                   // nothing stands there but a file of that one name, which it would take for it
        MadeAgain, // nothing stood there: the journal was made again there, and is written through
        InTheWay,  // something else stands there (what, Beside.h judges)
        Failed,    // nothing stood there, and the journal could not be made there (why)
    };
    Outcome outcome = AtItsName;
    int error = SQLITE_OK; // the engine's code for the failure
    int number = 0;        // the system's, where it gave one
};
// Looks at the journal's name of the file the watch is over, beside the file as the engine opened
// it, and makes the journal the engine writes through again there where nothing stands there: a
// copy of it, synced with its folder before this returns, which the engine writes through from
// then on.
JournalPlace KeepJournalAtItsName(FileWatch &watch);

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
