#pragma once

// The turning of the engine's and the system's failures into the data layer's Error, with the
// message told for the file (Errors.cpp).

#include "platform/Sqlite.h"
#include "platform/dao/Dao.h"

#include <QString>

namespace platform::dao {

// Whether the step that failed left the file as it was: it wrote nothing to it, or took back all
// it wrote. A failure met on the way, after writes of the same work that stay (a table made, rows
// of the caller's transaction), may not: its message then does not tell that Kestrova left the
// file as it is. A step that took back all it wrote but for the first write mark of a survey that
// no write had marked, which its own write gave it first and which stays (rule 2 of the write
// marks, Journal.h), is told so.
enum class Written { Nothing, MarkAlone, Maybe };
// Describe, telling that Kestrova left the file as it is only where the step wrote nothing.
// Describe without it is for failures found before anything is written.
QString Describe(Failure failure, const QString &path, const QString &words, Written written);
// The engine's failure as the reason the program reports, for the file at path, met on the way
// unless said otherwise.
Error FromEngine(const sqlite::Error &error, const QString &path, Written written = Written::Maybe);
[[noreturn]] void Rethrow(const sqlite::Error &error, const QString &path, Written written = Written::Maybe);
// A failed system call on the file at path (or on a file made beside it), by its errno.
Error FromSystem(int number, const QString &path);
struct Obstacle;
// Failure::JournalInTheWay for the file at path: the obstacle beside it (FileChecks.h), named,
// with what to do.
Error InTheWay(const QString &path, const Obstacle &obstacle, const QString &words = QString());

} // namespace platform::dao
