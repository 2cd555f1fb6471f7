#pragma once

// What tells whether a file can be used, read from the file itself, and what stands beside it
// (FileChecks.cpp).

#include "platform/Sqlite.h"
#include "platform/dao/Format.h"

#include <QByteArray>
#include <QString>

#include <cerrno>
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
    // NoLog: a regular file at a log's name that the engine does not read as a log. OtherFile: a
    // regular file at the journal's name other than the journal the engine writes through, which
    // was removed from there while the program ran; SecondName: a regular file there that has
    // another name as well, which the engine would write its journal into (rule 40, Journal.h).
    enum Kind { Folder, Link, Special, NoLog, OtherFile, SecondName };
    QString path;
    Kind kind;
};
// The first such thing beside the file at path (for a link, the file it leads to), or nothing.
std::optional<Obstacle> ObstacleBeside(const QString &path);
// Reports such a thing as Failure::JournalInTheWay, naming it; looked at before the engine opens
// the file, so that it makes nothing beside the file first (a new, empty log).
void RequireNothingInTheWay(const QString &path);
// The first of the engine's files beside the file at path (as ObstacleBeside looks) that the
// program's user may not write, which makes the file read-only to the engine; nothing when there is
// none.
std::optional<QString> UnwritableBeside(const QString &path);
// Opens a file beside the database file that the program reads or writes itself (a journal, a log)
// with the flags given, only where it is a regular file: nothing else is opened, no link is
// followed and no pipe waited for (rule 15, Log.h). The descriptor, or -1 with errno set (ENOENT
// where there is nothing, EINVAL for something other than a regular file, or the system's error).
int OpenBeside(const QByteArray &name, int flags);
// Such a file, open while this lives (fd -1 where it could not be opened, error telling why).
struct OpenedBeside
{
    int fd;
    int error;
    OpenedBeside(const QByteArray &name, int flags) : fd(OpenBeside(name, flags)), error(fd < 0 ? errno : 0)
    {}
    ~OpenedBeside();
    OpenedBeside(const OpenedBeside &) = delete;
    OpenedBeside &operator=(const OpenedBeside &) = delete;
};
// Reads all the bytes asked for from such a file at offset, going on after a read that gives part
// of them, or none for a signal: SQLITE_OK, SQLITE_IOERR_SHORT_READ where the file ends first, or
// SQLITE_IOERR_READ.
int ReadFull(int fd, void *into, qint64 amount, qint64 offset);

} // namespace platform::dao
