#pragma once

// The file system the engine opens the program's files through (FileSystem.cpp): the system's own
// (SystemFiles.h), with a watch (FileWatch.h) over every database file, a mark in every journal
// (Journal.h), only the engine's own files opened and removed at the names beside a database file
// (BesideNames.h), and what the engine's writes replace in a write-ahead log kept while a start may
// put it back (Log.h).

namespace platform::dao {

// The name of the file system that the program opens its files through, or nothing when it
// cannot be set up.
const char *WatchingFileSystem();

} // namespace platform::dao
