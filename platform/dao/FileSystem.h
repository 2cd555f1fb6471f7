#pragma once

// The file system the engine opens the program's files through (FileSystem.cpp): the system's own
// (SystemFiles.h), with a watch (FileWatch.h) over every database file, a mark in every journal
// (Journal.h), only the engine's own files opened and removed at the names beside a database file
// (BesideNames.h), and what the engine's writes replace in a write-ahead log kept while a start may
// put it back (Log.h).

#include <QByteArray>

#include <optional>

namespace platform::dao {

class FileWatch;
struct KeptFile;

// The name of the file system that the program opens its files through, or nothing when it
// cannot be set up.
const char *WatchingFileSystem();

// A removal of the engine's, of a file at one of the names beside a database file (its journal,
// its log, the log's index), that the system refused: the file's name, and the system's error.
struct FailedRemoval
{
    QByteArray name;
    int number = 0;
};
// The last such removal on this thread since this was last asked, or nothing.
std::optional<FailedRemoval> TakeFailedRemoval();

// The watch of the database file whose journal the engine has open as journal: of the files open
// under its name, the one holding the lock that writing takes; none where there is none.
FileWatch *WatchOfJournal(const KeptFile &journal);

// Whether an open of a database file on this thread, since this was last asked, failed for
// something other than a regular file standing at the file's name as the engine opened it (a pipe,
// a device or a socket, put there after the start's look): the system's own file layer keeps only a
// regular file, and fails the open with EINVAL (SystemFiles.h). Asked, it is false again.
bool TakeOtherAtDatabaseOpen();

} // namespace platform::dao
