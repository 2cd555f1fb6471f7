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
// The rules below are the data layer's rules for a log, numbered on from the write marks' (rules 1
// to 10, Journal.h); they are stated here once, the code that keeps each names its number, and a
// change to any of them is checked against them all.
//
// 11. A log is in play wherever the engine reads one: where the header's read version names a log
//     (the engine goes by that byte alone), and wherever a file that is not empty stands at the
//     log's name (the engine opens any log it finds beside a file that is not empty, whatever the
//     header says, and takes an empty one for none). A start that is to hold the file alone holds
//     it so before the engine first reads it where a log is in play (LogInPlay): the engine then
//     keeps the log's index in its own memory and writes nothing to the index beside the file,
//     which other programs may have open. Once the file is read, what the engine reads decides
//     (ReadsALog).
// 12. A file kept with a log is judged as the engine reads it, log included, before anything is
//     written: by its length, against the pages the log's transactions hold and the page count the
//     engine takes (JudgeLengthWithLog, called by CutShort), where a log and a header that give the
//     file two counts or two page sizes are damage, never a file cut short; read through
//     (Database::RequireIntact); and by the caller's own checks. A file refused as damaged that
//     reads as sound without its log is told so (SoundWithoutLog), with the log and its index
//     named; so is one refused for what the log's copy of its first page says (whose the file is,
//     which tables it holds). A file that is not empty at the log's name, but that the engine does
//     not read as a log (its header gone bad, or another file put there), refuses the start before
//     anything is written (RequireLogReadable): the engine would write a log over it, and remove
//     it with the switch.
// 13. The switch (LogTakeOver::Switch) is the start's last step where the engine reads a log: once
//     every check has passed, a file with the program's id takes a mark of its own (rule 3), which
//     goes into the log; the log's index goes; then one statement writes the log into the file,
//     removes the log and writes the journal's version bytes into the header, stepped to its end,
//     its outcome checked. The switch has taken only where the engine then reads no log, the
//     header on the disk names none and nothing stands at the log's name; otherwise the start is
//     refused. No run goes on with a log.
// 14. A refused start leaves the log as it found it (LogTakeOver::Refuse). Before each write of the
//     engine's to the log, the bytes it replaces are kept, with the log's length at the first, and
//     on refusal put back, the last first, the log cut to that length and synced: only into the
//     file that the engine wrote through (its device and file number, taken as the engine opened
//     it), never into a file put at the log's name since. Where the engine removed the log, having
//     written the whole of it into the file, there is nothing to put back. What the engine made
//     beside the file as it read it (an index, a log) goes; what another program wrote into the
//     log before the start held the file stays, as the engine writes nothing into it before. A
//     put-back that cannot be made is told with the refusal. So a start refused part way through
//     the switch leaves the log as it was, or gone with the whole of it in the file; its index
//     perhaps gone; and the file holding part of the log or all of it (a file with the program's
//     id perhaps with the start's mark in its header): the next start takes the log over from
//     there. A start refused before the switch leaves the file, the log and its index byte for byte
//     as they were, but for a journal of the file's own that the engine played into it as it first
//     read it (rule 6).
// 15. The program opens a file beside the file itself (a journal, a log) only where it is a
//     regular file, without following a link and without waiting (OpenBeside, FileChecks.h): a
//     pipe put at such a name would hold the start up for good. The engine's own opens follow no
//     link; what stands beside the file the engine opened (for a link, the file it leads to) and
//     is not a regular file refuses the start before the engine opens anything. The start reads a
//     log to judge the file's length only where the engine's failure says the file is damaged, or
//     the file is open and read.
// 16. A start makes no new file beside a journal, a log or an index that it finds without a file
//     (Database::Create): the engine would read a journal or a log into the new file, and they all
//     belong to the file that was moved away without them.

#include "platform/Sqlite.h"
#include "platform/dao/Dao.h"
#include "platform/dao/Errors.h"
#include "platform/dao/Format.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <array>
#include <optional>
#include <set>
#include <vector>

namespace platform::dao {

class Connection;

// What stands at a log's name, as the engine reads it.
enum class LogState {
    None,          // nothing, or an empty file, which the engine takes for no log
    NotALog,       // a file whose header is not a log's, or not whole: the engine reads nothing of it
    Unreadable,    // the disk failed to give it
    NoTransaction, // a log, none of whose transactions the engine takes up whole
    Transactions,  // a log whose transactions the engine takes up
};
// What a log holds that the engine takes up as it reads the file beside it: the pages of the log's
// transactions, the file's length in pages that the last of them gives, and the header of the
// first page where a transaction holds that page; in pages of the log's own size.
struct LogReading
{
    LogState state = LogState::None;
    quint32 pageSize = 0;
    quint32 length = 0;
    // The numbers of the pages, each once: no more than the log has frames.
    std::set<quint32> held;
    std::optional<std::array<unsigned char, HeaderSize>> firstPage;
};
// Reads the log of that name as the engine reads it (rule 15: only as a regular file). With
// headerAlone, only as far as its header, which tells whether it is a log (NoTransaction where it
// is one).
LogReading ReadLog(const QByteArray &name, bool headerAlone = false);

// Whether the engine reads a log as it first reads the file (rule 11): asked before that read.
bool LogInPlay(sqlite3 *handle);
// Whether the engine reads the file with a log, once it has read the file (rule 11).
bool ReadsALog(sqlite3 *handle);

// Why the file of that name, size and header, read with its log, lacks a page that the engine
// reads or has two page counts or page sizes, or an empty text where it lacks none (rule 12);
// nothing where the engine takes up no transaction of the log, and the file is judged alone.
std::optional<QString> JudgeLengthWithLog(const QByteArray &name, const unsigned char *header, qint64 size);
// Refuses, as a file in the way of the log (Failure::JournalInTheWay), a file that is not empty at
// the log's name of the file the engine opened, but that the engine does not read as a log
// (rule 12); a disk that fails to give it, as the disk's failure.
void RequireLogReadable(sqlite3 *handle, const QString &path);

// Whether the file of that name reads as sound without the log beside it: read through by a
// connection of its own that reads the file alone, locks nothing and writes nothing (rule 12).
bool SoundWithoutLog(const QByteArray &name);

// The start's dealings with a log beside the file it opens (rules 13 and 14), from the engine's
// opening of the file to its end: notes what stands beside the file, keeps what the engine writes
// into the log, switches the file to a journal, and on refusal puts the log back and tells what
// stands beside the file. (Two starts of one file at once in a process would each keep the other's
// writes too; but only one of them can hold the file, and the other writes nothing into its log.)
class LogTakeOver
{
public:
    explicit LogTakeOver(sqlite3 *handle);
    ~LogTakeOver();
    LogTakeOver(const LogTakeOver &) = delete;
    LogTakeOver &operator=(const LogTakeOver &) = delete;

    // The switch (rule 13), for a file held alone that the engine reads with a log, once every
    // check has passed; written tells what it may have written should it fail.
    void Switch(Connection &connection, Database &database, Written &written);
    // The refusal of the start for that reason: the log put back (rule 14), and the error told
    // with what stands beside the file and what could not be put back. Called while the engine
    // still has the file open.
    Error Refuse(const Error &error);
    // Puts the log back without a word, for a start ended by anything other than a refusal.
    void PutBack();

    // The engine's writes to a log, and its removal of one, as the file system passes them on:
    // what a write about to go to the log of that name replaces is kept, read through the log
    // open as real, which is the file of that device and file number (known, where the file
    // system could tell which file the engine opened): SQLITE_OK, or the disk's error, for which
    // the write is not made.
    static int Writing(const char *name, sqlite3_file *real,
                       std::optional<std::pair<quint64, quint64>> identity, int amount, qint64 offset);
    static void Removed(const char *name);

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
    QByteArray file_;
    QByteArray log_;
    // The files that stood beside the file as the start found them, and those the engine made.
    std::vector<QByteArray> found_;
    std::vector<QByteArray> absent_;
    bool logInPlay_ = false;
    bool putBack_ = false;
    // What the engine's writes replaced, and the log's length before the first of them (-1 until
    // one came); the file they went to, where it was known; whether the engine removed the log.
    std::vector<Replaced> replaced_;
    qint64 length_ = -1;
    std::optional<std::pair<quint64, quint64>> written_;
    bool unknownFile_ = false;
    bool removed_ = false;
};

} // namespace platform::dao
