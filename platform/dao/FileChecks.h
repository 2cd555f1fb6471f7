#pragma once

// What tells whether a file can be used, read from the file itself (FileChecks.cpp); what stands
// beside it is Beside.h's.

#include "platform/Sqlite.h"
#include "platform/dao/Beside.h"
#include "platform/dao/Format.h"

#include <QByteArray>
#include <QString>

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

} // namespace platform::dao
