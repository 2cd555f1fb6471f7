#pragma once

// The turning of the engine's and the system's failures into the data layer's Error
// (EngineFailures.cpp), with the message told for the file (FailureTexts.cpp), the attributes that
// keep anyone from changing a file (Attributes.cpp), the length of a path the engine takes
// (PathLength.cpp) and what stands beside a file (BesideMessages.cpp).

#include "platform/Sqlite.h"
#include "platform/dao/Beside.h"
#include "platform/dao/Dao.h"
#include "platform/dao/FileWatch.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

#include <sys/stat.h>

namespace platform::dao {

// The engine's failure as the reason the program reports, for the file at path.
Error FromEngine(const sqlite::Error &error, const QString &path);
// The engine's failure to read a file, as it tells a disk that fails a read: for a read that the
// program's own look, or the file layer beneath the engine, saw the disk fail.
sqlite::Error DiskReadError();
[[noreturn]] void Rethrow(const sqlite::Error &error, const QString &path);
// A failed system call on the file at path (or on a file made beside it), by its errno.
Error FromSystem(int number, const QString &path);
// Failure::KeptByAttribute for the file or folder at path, or for the folder it is in, where it has an
// attribute that keeps anyone from changing it (immutable, or append-only for a file), named with
// what to do; nothing where it has none, or the system does not tell. Told with the words given.
std::optional<Error> KeptByAttribute(const QString &path, const QString &words = QString());
// Failure::KeptByAttribute for the file at path, where it, or its folder, has either attribute: the
// one that keeps the file from being removed (a folder's append-only attribute among them), named
// with what to do; nothing where neither has one. Told with the words given.
std::optional<Error> KeptFromRemoval(const QString &path, const QString &words = QString());
// Failure::KeptByAttribute for the first of the files and folders at paths that has either
// attribute, named with what to do; nothing where none has one.
std::optional<Error> FirstWithAttribute(const std::vector<QString> &paths);
// A file or folder at path that the system would not let Kestrova change: named with the attribute
// that keeps anyone from changing it where it has one (KeptByAttribute), for want of permission
// otherwise. Told with the words given.
Error NotPermitted(const QString &path, const QString &words);
// The refusal of the file at path, which the engine's file layer opened for reading alone, as it
// does where its open to read and write fails: told by the system's error for that open (0 where
// it is not known), as where every open of the file fails; where the system gave none, by the
// permission to write it.
Error OpenedForReadingAlone(const QString &path, int readWriteError);
// The message of a refusal for that failure, told with the files of the engine's (journal, log,
// index) that stand beside the file, as the walk given found them, where its advice is to move the
// file away: they belong to it, and go with it.
QString WithFilesBeside(Failure failure, const QString &text, const Beside &beside);
// Whether the message of a refusal for that failure tells the clerk to move the file away.
bool TellsToMoveAway(Failure failure);
// The message of a file refused as damaged that reads as sound without its write-ahead log (and the
// log's index, where one is given).
QString DamagedOnlyWithLog(const QString &file, const QString &log, const QString &index);
// The message of a refusal, told with that, for what the log's copy of the file's first page says,
// of a file that reads as sound without its log.
QString RefusedOnlyWithLog(const QString &text, const QString &file, const QString &log,
                           const QString &index);
// Names files that stand beside a file, as a message lists them: "a", "a and b", "a, b and c".
QString NamesOf(const std::vector<QByteArray> &names);
// Failure::HeldByAnother for the file at path, or for the file of that name beside it (its journal,
// log or log's index) where one is given: a file that another program holds (a file server, for a
// computer that has it open), which the system would not let Kestrova open within the wait
// (SystemFiles.h). Named, with what to do, and the system's words.
Error HeldByAnother(const QString &path, const QByteArray &held = QByteArray());
// What the engine keeps at a name beside the file at path: its journal, its write-ahead log or that
// log's index, for a message that names it.
QString KeptBeside(const QString &path, const QString &beside);
// The message of Failure::JournalInTheWay: what the engine keeps at inTheWay, beside the file at
// path, and what stands there instead.
QString InTheWayText(const QString &path, const QString &inTheWay, const QString &what);
// The message of Failure::HeldByAnother for the file named (with what it is, for a file beside the
// survey), without the system's words.
QString HeldText(const QString &named);
// Failure::JournalInTheWay for the file at path: the obstacle beside it (Beside.h), named, with what
// to do.
Error InTheWay(const QString &path, const Obstacle &obstacle, const QString &words = QString());
// Failure::LogOfAnotherFile for the file at path, beside which the walk found a log that would change
// it, though its header names none (rule 25, Log.h): whether the file reads as sound on its own.
Error LogOfAnotherFile(const QString &path, const Beside &beside, bool soundAlone);
// Failure::NoPermission for the file at path, beside which stands a file at the journal's name that
// the clerk's account may not remove, named with its owner: a journal that the engine would play
// into the file and remove (unfinished), or one it would write every change's journal into and
// remove as it lets the file go.
Error JournalNotRemovable(const QString &path, const BesideFile &journal, bool unfinished);
// Failure::JournalInTheWay for the file at path, beside which stands, at the journal's or the log's
// name, a file that no journal or log the engine made has for its owner or permissions
// (Beside::FirstNotMade, the survey as the system describes it): named, with its owner.
Error NotMadeByTheEngine(const QString &path, const BesideFile &at, const struct stat &survey);
// The refusal of a start in which the engine took back, from the journal beside the file at path,
// a change that was cut short, and the system then did not remove the journal, by the system's
// error for the removal given: named, with what to do for that cause.
Error JournalNotRemoved(const QString &path, const QByteArray &journal, int number);
// Failure::PathTooLong for the file at path, where the engine would not open the file of that name
// (the file itself, or another name that it is made under first) for the length of its path; or
// nothing.
std::optional<Error> PathTooLong(const QString &path, const QByteArray &name);
// Failure::NoPermission for the file at path, beside which stands a log that the clerk's account
// may not remove (rule 26, Log.h), named with its owner.
Error LogNotRemovable(const QString &path, const BesideFile &log);

} // namespace platform::dao
