#pragma once

// What tells whether a file can be used, read from the file itself, and what stands beside it
// (FileChecks.cpp).

#include "platform/Sqlite.h"
#include "platform/dao/Format.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace platform::dao {

// The engine's own handle on the open file, or none.
sqlite3_file *EngineFile(sqlite3 *handle);
// The name of the file that the engine opened, whose journal it keeps beside it under that name
// and JournalSuffix: the path given, made whole, and for a link the file the link leads to.
QByteArray EngineFileName(sqlite3 *handle);
// Reads the file's header from the disk, through the system's file beneath the engine's own
// handle (FileWatch): a handle of our own would, once closed, end the locks the process holds on
// the file. False when the file holds no database header.
bool ReadHeader(sqlite3 *handle, unsigned char (&header)[HeaderSize]);
// Why the file's length does not fit the pages it holds (it was cut short, or something was added
// to its end), or nothing when it does.
QString CutShort(sqlite3 *handle);
// Why the file's header is damaged past the words that open every database file, or nothing
// when it is sound (or no database header at all).
QString DamagedHeader(sqlite3 *handle);
// Whether the file's header says that a newer version of the engine wrote it.
bool MadeByNewerEngine(sqlite3 *handle);
// Whether the file keeps its changes in a write-ahead log beside it.
bool KeepsAWriteAheadLog(sqlite3 *handle);

// Something that stands, beside the database file, where the engine keeps a file of its own while
// it works on it (the journal of a change, path-journal; a write-ahead log, path-wal, and that
// log's index, path-shm), and that is no file the engine can use: a folder, a link (the engine
// follows none) or a pipe, a device or a socket. A regular file there is the engine's own.
struct Obstacle
{
    enum Kind { Folder, Link, Special };
    QString path;
    Kind kind;
};
// The first such thing beside the file at path (for a link, the file it leads to), or nothing.
std::optional<Obstacle> ObstacleBeside(const QString &path);
// Reports such a thing as Failure::JournalInTheWay, naming it; looked at before the engine opens
// the file, so that it makes nothing beside the file first (a new, empty log).
void RequireNothingInTheWay(const QString &path);
// Opens a file beside the database file that the program reads or writes itself (a journal, a log)
// with the flags given, only where it is a regular file: without following a link and without
// waiting for a pipe (rule 15, Log.h). The descriptor, or -1 with errno set (ENOENT where there is
// nothing, ELOOP for a link, EINVAL or ENXIO for something other than a regular file).
int OpenBeside(const QByteArray &name, int flags);
// Reads all the bytes asked for from such a file at offset, going on after a read that gives part
// of them, or none for a signal: SQLITE_OK, SQLITE_IOERR_SHORT_READ where the file ends first, or
// SQLITE_IOERR_READ.
int ReadFull(int fd, void *into, qint64 amount, qint64 offset);

} // namespace platform::dao
