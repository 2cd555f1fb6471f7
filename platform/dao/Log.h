#pragma once

// The write-ahead log that another tool may keep beside a file (Log.cpp): reading it as the engine
// reads it, judging the file with it, keeping what the engine writes into it while a start may
// have to put it back, and the switch from it to a journal, a step of the start.
//
// A tool that keeps a file with a log writes its changes into the log (the file's name and
// LogSuffix) and the log's index (LogIndexSuffix) beside the file, and writes the log into the file
// now and then. Every tool reads the file with its log: each page from the log's last transaction
// that holds it, the rest from the file. The log is kept under the file's name, so it would outlive
// the file and be read into a copy put in its place: the program keeps its files with a journal,
// and takes a log over as it opens a file, writing it into the file.
//
// The rules below are the data layer's rules for a log, numbered on from those of the write marks
// and the journal, and of what stands beside a file at a start (rules 1 to 18, Journal.h); they
// are stated here once, the code that keeps each names its number, and a change to any of them is
// checked against them all.
//
// 19. A log is in play wherever the engine reads one: where the header's read version names a log
//     (the engine goes by that byte alone), and wherever a file that is not empty stands at the
//     log's name (the engine opens any log it finds beside a file that is not empty, whatever the
//     header says, and takes an empty one for none). A start that is to hold the file alone holds
//     it so before the engine first reads it where a log is in play (Hold, in Start.cpp, by the
//     header on the disk and the walk of rule 16, Journal.h): the engine then keeps the log's index
//     in its own memory and writes nothing to the index beside the file, which other programs may
//     have open. Once the file is read, what the engine reads decides (ReadsALog).
// 20. A file kept with a log is judged as the engine reads it, log included, before anything is
//     written: by its length, against the pages the log's transactions hold and the page count the
//     engine takes (JudgeLengthWithLog, called by CutShort), where a log and a header that give the
//     file two counts or two page sizes are damage, never a file cut short; read through
//     (Database::RequireIntact); and by the caller's own checks. A file refused as damaged that
//     reads as sound without its log is told so (SoundWithoutLog), with the log and its index
//     named; so is one refused for what the log's copy of its first page says (whose the file is,
//     which tables it holds). A file that is not empty at the log's name, but that the engine does
//     not read as a log (its header gone bad, or another file put there), refuses the start before
//     the engine first reads the file (rule 18, Journal.h): the engine would write a log over it,
//     and remove it with the switch.
// 21. The switch (LogTakeOver::Switch) is the start's last step where the engine reads a log: once
//     every check has passed, a file with the program's id takes a mark of its own (rule 3), which
//     goes into the log; the log's index goes; then one statement writes the log into the file,
//     removes the log and writes the journal's version bytes into the header, stepped to its end,
//     its outcome checked. The switch has taken only where the engine then reads no log, the
//     header on the disk names none and nothing stands at the log's name; otherwise the start is
//     refused. No run goes on with a log.
// 22. A refused start leaves the log as it found it (LogTakeOver::Refuse). Before each write of the
//     engine's to the log, the bytes it replaces are kept, with the log's length at the first, and
//     on refusal put back, the last first, the log cut to that length and synced: only into the
//     file that the engine wrote through (its device and file number, taken as the engine opened
//     it), never into a file put at the log's name since. Where the engine came to remove the log,
//     having written the whole of it into the file, there is nothing to put back (rule 26). What
//     the engine made beside the file as it read it (an index, a log) goes; what another program
//     wrote into the log before the start held the file stays, as the engine writes nothing into it
//     before. A put-back that cannot be made is told with the refusal. So a start refused part way
//     through the switch leaves the log as it was, or gone with the whole of it in the file; its
//     index perhaps gone; and the file holding part of the log or all of it (a file with the
//     program's id perhaps with the start's mark in its header): the next start takes the log over
//     from there. A start refused before the switch leaves the file, the log and its index byte for
//     byte as they were, but for a journal of the file's own that the engine played into it as it
//     first read it (rule 6).
// 23. The program opens a file beside the file itself (a journal, a log) only where it is a
//     regular file, without following a link and without waiting on a pipe (OpenBeside, Beside.h):
//     a pipe put at such a name would hold the start up for good. A regular file that another
//     program holds (a file server's lease) is tried again as the engine's own opens try it, within
//     the system's lease break time (OpenUnlessHeld, SystemFiles.h); one still held then refuses
//     the start, named as held by another program, never as unreadable. The engine's own opens
//     follow no link; what stands beside the file the engine opened (for a link, the file it leads
//     to) and is not a regular file refuses the start before the engine opens anything. The start
//     reads a log to judge the file's length only where the engine's failure says the file is
//     damaged, or the file is open and read.
// 24. A start makes no new file beside a journal, a log or an index that it finds without a file
//     (Database::Create): the engine would read a journal or a log into the new file, and they all
//     belong to the file that was moved away without them.
//
// What stands beside the file, judged with the log
//
// 25. The engine writes the journal's version bytes into a header only once it has written the
//     whole of its log into the file and removed the log (a removal that fails, it does not tell).
//     So a log beside a file whose header names a journal, that would change the file as the
//     engine reads it (any page, its length or its page size), was not left there for the file as
//     it is: it is another file's, or was left when the file or a copy of it was put in place. The
//     start refuses it, once the engine holds the file alone and no other program can write the
//     log, and leaves the file, the log and its index byte for byte as they were; the message names
//     the log and its index, tells whether the file reads as sound on its own, and what to do
//     either way (WhatTheLogChanges, LogOfAnotherFile). A log that changes nothing (every page it
//     holds is the file's page as it is; the first but for the fields the engine's switch writes
//     into the file alone as it ends, and, in a file of the program's own, the write mark, which a
//     switch cut short may have written into the log or the file alone) is taken over. A log beside
//     a header that names a log is the file's own (rules 19 to 22).
// 26. The switch removes a log only where the clerk's account may remove it (in a folder with the
//     sticky bit, only the file's owner, the folder's owner or the administrator may): that is
//     looked at before anything is written, and a log that may not be removed refuses the start,
//     named with its owner and what to do. And the engine's removal of its log removes only the log
//     it opened and wrote through (its device and file number, LogTakeOver::MayRemove): another
//     file put at the log's name meanwhile is left as it is, and the start refused, telling so;
//     the engine has then written the whole of its log into the file, with nothing to put back.
// 27. A file found damaged by the check after the start is told with what stands beside it then
//     (its journal, a log, an index), which goes with it (Database::RequireIntact); the start's
//     own refusals name what the start found there.

#include "platform/Sqlite.h"
#include "platform/dao/Beside.h"
#include "platform/dao/Dao.h"
#include "platform/dao/Errors.h"
#include "platform/dao/Format.h"
#include "platform/dao/LogFormat.h"
#include "platform/dao/SystemFiles.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <array>
#include <map>
#include <optional>
#include <vector>

namespace platform::dao {

class Connection;

// Reads the log of that name as the engine reads it (rule 23: only as a regular file). With
// headerAlone, only as far as its header, which tells whether it is a log (NoTransaction where it
// is one).
LogReading ReadLog(const QByteArray &name, bool headerAlone = false);

// Whether the engine reads the file with a log, once it has read the file (rule 19).
bool ReadsALog(sqlite3 *handle);

// The length of a file judged with its log (rule 20).
struct LengthWithLog
{
    enum Verdict {
        Alone,      // the engine takes up no transaction of the log: the file is judged alone
        Whole,      // read with the log, the file lacks no page, and has one page count and size
        Unreadable, // the disk failed to give the log: the engine's own reads of it tell that
        Wanting,    // read with the log, the file lacks a page, or has two page counts or sizes
    };
    Verdict verdict;
    QString why; // for Wanting
};
// The file of that name, size and header, judged with its log.
LengthWithLog JudgeLengthWithLog(const QByteArray &name, const unsigned char *header, qint64 size);

// Whether the log beside the file the engine holds would change it as the engine reads it: any
// page of it, its length, or its page size; the first page but for the fields that the engine's
// switch to a journal changes (and the write mark, in a file of the program's own) (rule 25).
enum class LogChanges { Nothing, TheFile, Unreadable };
LogChanges WhatTheLogChanges(sqlite3 *handle);

// Whether the file of that name reads as sound without the log beside it: read through by a
// connection of its own that reads the file alone, locks nothing and writes nothing (rule 20).
bool SoundWithoutLog(const QByteArray &name);

// The start's dealings with a log beside the file it opens (rules 21 and 22), from the engine's
// opening of the file to its end: notes what stands beside the file, keeps what the engine writes
// into the log, switches the file to a journal, and on refusal puts the log back and tells what
// stands beside the file. (Two starts of one file at once in a process would each keep the other's
// writes too; but only one of them can hold the file, and the other writes nothing into its log.)
class LogTakeOver
{
public:
    // Begun as the engine opens the file, with what the walk found beside it.
    LogTakeOver(sqlite3 *handle, const Beside &found);
    ~LogTakeOver();
    LogTakeOver(const LogTakeOver &) = delete;
    LogTakeOver &operator=(const LogTakeOver &) = delete;

    // The switch (rule 21), for a file held alone that the engine reads with a log, once every
    // check has passed.
    void Switch(Connection &connection, Database &database);
    // The refusal of the start for that reason: the log put back (rule 22), and the error told
    // with what stands beside the file and what could not be put back. Called while the engine
    // still has the file open.
    Error Refuse(const Error &error);
    // Puts the log back without a word, for a start ended by anything other than a refusal.
    void PutBack();

    // The engine's dealings with a log, as the file system passes them on. Its opening of the log
    // of that name, the file of that device and file number (known, where the file system could
    // tell which file the engine opened). A write about to go to the log, through the log open as
    // real, whose replaced bytes are kept: SQLITE_OK, or the disk's error, for which the write is
    // not made. Its removal of the log, once the whole of it is in the file: whether the file at
    // the log's name may go, being the one the engine opened and wrote through (rule 26).
    static void Opened(const char *name, std::optional<std::pair<quint64, quint64>> identity);
    static int Writing(const char *name, sqlite3_file *real,
                       std::optional<std::pair<quint64, quint64>> identity, int amount, qint64 offset);
    static bool MayRemove(const char *name, const struct stat *there);
    // The engine's opening of the log of that name was refused: another file stands at the name
    // than the one the start judged there (rule 13, Journal.h).
    static void Refused(const char *name);
    // Whether what stands at the log's name is another file, which the engine's removal of its log
    // left there: the engine is to take it for no log (rule 26).
    static bool LeftThere(const char *name);

private:
    struct Replaced
    {
        qint64 offset;
        QByteArray bytes;
    };
    // What the put-back could not do, or nothing.
    QString PutLogBack();
    int Keep(sqlite3_file *real, std::optional<std::pair<quint64, quint64>> identity, int amount,
             qint64 offset);

    sqlite3 *handle_;
    // What stood beside the file as the start found it, and the log's name.
    Beside found_;
    QByteArray log_;
    bool putBack_ = false;
    // What the engine's writes replaced, and the log's length before the first of them (-1 until
    // one came); the file the engine opened as the log, and the one its writes went to, where
    // they were known (unknownFile_ where not, or where they were two); whether the engine came to
    // remove the log, having written the whole of it into the file, and whether another file stood
    // at the log's name then, which was left.
    std::vector<Replaced> replaced_;
    qint64 length_ = -1;
    std::optional<std::pair<quint64, quint64>> opened_;
    std::optional<std::pair<quint64, quint64>> written_;
    bool unknownFile_ = false;
    bool wholeInFile_ = false;
    bool otherLeft_ = false;
    // Whether the engine's opening of the log found another file at its name than the one judged.
    bool replacedSinceLook_ = false;
};

} // namespace platform::dao
