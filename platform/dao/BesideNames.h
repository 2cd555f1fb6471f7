#pragma once

// What the engine may do at the three names beside a database file (BesideNames.cpp): the
// journal's (JournalSuffix), the write-ahead log's (LogSuffix) and the log's index's
// (LogIndexSuffix). The engine opens, writes and removes whatever stands at those names, by name;
// the program holds it to the files that are its own there (rules 11 to 14, Journal.h):
//  - it opens at the journal's or the log's name a file it makes there, only where nothing stands,
//    or the very file that the start judged there, or one it made there itself since, each
//    referred to for as long as it counts (FileReference), so that its number goes to no other
//    file; anything else there is not opened, nor changed by the system's file layer;
//  - it keeps the journal it writes through at the journal's name;
//  - it removes only such a file, or such a file that has come to have a second name since and
//    holds nothing to take back, looked at just before it is removed.
// Anything else that stands at a name is left as it is.

#include "platform/Sqlite.h"
#include "platform/dao/SystemFiles.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::dao {

struct Beside;

// A file the engine keeps at one of the names, open through the system's file layer: the system's
// file object it reads and writes through, its name, and the file the system opened (where it
// could tell). A journal made again at its name is opened into madeAgain, which real then points
// into.
struct KeptFile
{
    sqlite3_file *real = nullptr;
    std::string name;
    std::optional<FileIdentity> identity;
    std::vector<std::max_align_t> madeAgain;
};

// The start has judged what stands at the names beside the file it opened (the walk, Beside.h):
// the files found there, as the walk refers to them, are the ones the engine may take up at the
// journal's and the log's names, with those it makes or opens there itself from now on (rule 13).
// The judgement's generation, which RemoveOnlyCleared takes.
quint64 JudgedBeside(const Beside &beside);

// The file at the name is no longer known to be only the engine's own (the database file beside it
// was replaced, moved or written by someone else): from now on, the engine's removal removes it only
// where it holds nothing to take back, as a journal whose write ended (rule 14). Where a later start
// has judged the name since the generation given, its judgement stands.
void RemoveOnlyCleared(const std::string &name, quint64 generation);

// Opens for the engine, into kept, the file at the journal's or the log's name, as the engine asks
// (flags): one made there, only where nothing stood (the system's O_EXCL, no link followed), or
// the one the engine may take up there (rule 13), looked at before it is opened. A file of the
// engine's own there that comes to have a second name as it is opened, and holds nothing, goes
// from the name, and one is made there anew, where the engine asks to make one (rule 14).
// SQLITE_OK; the system's failure, with errno set to the system's own error for the opening; or
// SQLITE_CANTOPEN with refused set, where something else stands at the name, which is neither
// opened nor changed. Where the file was opened for reading alone though asked to be written too
// (the system's file layer tries again so), firstError is the system's error for the first try;
// 0 otherwise.
int OpenAtName(const char *name, int flags, int *outFlags, KeptFile &kept, bool *refused, int *firstError);

// Whether the engine may take up the file at the name: a regular file of that one name, which the
// engine may open there (rule 13).
bool MayTakeUp(const std::string &name, const struct stat &there);

// Whether the engine may remove the file at the name (rule 14): a regular file that it may take up
// there. Where the file has come to have a second name since the engine opened or made it there (a
// hard link), or where only a file that holds nothing to take back may go (RemoveOnlyCleared), only
// where it holds nothing to take back: the other name keeps the file.
bool MayRemoveAtName(const std::string &name, const struct stat &there);

// Removes the file at one of the names for the engine, where it is the engine's own there (rule 14):
// one that it may remove (MayRemoveAtName), and that mayRemove, where given, lets go (given what stands
// there, or nothing where nothing does); looked at just before it is removed. Anything else there is
// left as it is. SQLITE_OK, or the system's failure.
int RemoveAtName(const char *name, int syncFolder,
                 const std::function<bool(const struct stat *)> &mayRemove = {});
// Removes, for the program, the file at a name where it is still the one given (a regular file of
// that device and file number), looked at just before it is removed; anything else there is left.
void RemoveIfStill(const QByteArray &name, const FileIdentity &identity);

// How the journal of a database file the engine has open stands at the journal's name (rule 11,
// Journal.h).
struct JournalPlace
{
    enum Outcome {
        AtItsName, // the journal the engine writes through is there; or it has none open, and
                   // nothing stands there but a file it may take up (rule 13)
        MadeAgain, // nothing stood there: the journal was made again there, and is written through
        InTheWay,  // something else stands there (what, Beside.h judges)
        Failed,    // nothing stood there, and the journal could not be made there (why)
    };
    Outcome outcome = AtItsName;
    int error = SQLITE_OK; // the engine's code for the failure
    int number = 0;        // the system's, where it gave one
};
// Looks at the journal's name, and makes the journal the engine writes through (none while it has
// none open) again there where nothing stands: a copy of it, synced with its folder before this
// returns, which the engine writes through from then on.
JournalPlace KeepJournalAtItsName(const std::string &name, KeptFile *journal);

} // namespace platform::dao
