#pragma once

// The connection to one open file (Database.cpp), with its place (Place.cpp) and the check of the
// whole file (IntegrityCheck.cpp), and the program's own writes to it.

#include "platform/Sqlite.h"
#include "platform/dao/Statements.h"
#include "platform/dao/SystemFiles.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace platform::dao {

class Cursor;
class OwnWrite;
struct DiskFailedAfterStore;

// The connection to one open file, shared by its Database and every recordset on it; the file
// closes when the last of them is gone. Recordsets register here while they walk a table, so
// that the connection can end their walks when the file needs it.
class Connection
{
public:
    Connection(sqlite3 *db, const QString &path);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    sqlite3 *Handle() const { return db_; }

    // The quick check of the whole file, run on a thread of its own. While it runs the
    // connection is the check's alone: every other use of it waits for the check first. A file
    // is checked once a connection: while a check runs or once one has given its verdict,
    // starting another does nothing, unless again is set: the file is then read again as the disk
    // holds it now, once a check under way has ended (a file found damaged is not read again).
    void StartCheck(bool again = false);
    bool CheckEnded() const { return !checking_.load(std::memory_order_acquire); }
    // Whether the check under way, or the last one, was asked to stop (StopCheck); from any thread.
    bool CheckAskedToStop() const { return stopCheck_.load(std::memory_order_acquire); }
    // Waits for a running check to end.
    void AwaitCheck();
    // Waits at most that long for a running check to end; whether it has.
    bool AwaitCheck(std::chrono::milliseconds longest);
    // Cuts a running check short, at once, and waits for its thread: a check cut short gives no
    // verdict.
    void StopCheck();
    // The verdict of the checks that ran to their end: empty when none did, "ok" for a sound
    // file, the engine's first finding otherwise.
    const QString &CheckVerdict() const { return checkVerdict_; }
    // Keeps a check's verdict; a finding of damage replaces an earlier "ok", and stays, whatever
    // later checks say.
    void RecordVerdict(const QString &verdict);

    // Takes the identity (device and file number) of the file at the path once the engine has
    // opened it, and how the file stands: what this program holds of it is true of that. From
    // then on every write of the engine first looks that the file on the disk is as it holds it
    // (rule 10, Journal.h).
    void RecordPlace();
    // What a look at the path finds.
    enum class Look {
        AsLeft,         // the open file, as this program's own last write left it
        Moved,          // the path leads nowhere, or to another file
        WrittenByOther, // the open file, written since by someone else
    };
    // Looks at the file at the path: whether it is still the one that is open, whatever changed on
    // the way (the file, its folder or a folder above it, a folder made again, a copy put in its
    // place), and whether anyone but this program has written it since this program's own last
    // write (a backup copied over it, the file cut short, a page overwritten): its header and
    // size on the disk against what the engine holds, its times against those of the last write.
    // When the disk fails a read of the look, readError takes the engine's code for it.
    Look LookAtFile(int *readError = nullptr) const;
    // Reports, as Failure::Moved or Failure::WrittenByOther, a file that a look finds other than
    // this program's own last write left it (Database::RequireAsLeft), and a look that the disk
    // fails to read as the disk's failure.
    void RequireAsLeft();
    // Reports, as Failure::JournalInTheWay, something other than the journal the engine writes
    // through that stands at the journal's name, and as the system's or the engine's failure a
    // journal removed from there that cannot be made again there; a journal removed from there
    // is made again there first (rule 11, Journal.h). Looked at before every
    // write of the program's that begins a transaction, after the file's own look.
    void RequireJournalAtItsName();
    // The file carries the program's mark, so its header takes a write mark at every write.
    void MarkWrites() { marksWrites_ = true; }
    // Gives the write that a transaction just begun makes a new write mark, so that any copy of
    // the file from before the write differs from it in its header, and the write's journal can
    // be told from another file's: rules 1 and 2 of the write marks (Journal.h). Called right
    // after the transaction begins, before it reads or writes anything. True where a file that no
    // write had marked took its first mark first, in a write of its own that stays, also where the
    // transaction is then taken back.
    bool MarkWrite();
    // A write of this program's own begins: a failure of the engine's writes is learnt again until
    // it ends (rule 9, Journal.h).
    void OwnWriteBegun();
    // Once a write of this program's own has ended (committed or taken back), with no transaction
    // left open: when the write reached the file and the file is found as the engine holds it,
    // gives that file, and no other, the time of this moment (a file moved into the path or
    // copied over it keeps its own times). When the file at the path is then the open file, as
    // the engine holds it, the look compares the file with how it stands now; otherwise it is let
    // go. When the disk fails a read of the look, readError takes the engine's code for it.
    Look SettleOwnWrite(int *readError = nullptr);
    // SettleOwnWrite for a write that is to be confirmed: reports, as Failure::ChangedDuringWrite,
    // a file that is not at the path or not as the write left it, which someone else wrote while
    // the write was under way, and a look that the disk fails to read as the disk's failure. What
    // was written may not be in the file at the path.
    void ConfirmOwnWrite();
    // ConfirmOwnWrite for a write whose commit may have failed (commitFailed, the engine's failure)
    // once it was in the file as the next start reads it (FileWatch::CommitInFile: the file synced
    // with the write in it, the journal that would take it back cleared after), and whose look after
    // the commit may meet a disk that fails to read: what counts is whether the write is in the
    // file. readAgain has the engine read the file; its next read after a failed commit takes the
    // file up as a start does, syncing the journal again first, with the cleared header written
    // again before (a sync after a failed one proves nothing without: FileWatch::JournalSyncFailed),
    // which makes a commit whose last sync failed lasting. A file that someone else wrote meanwhile
    // is reported as ConfirmOwnWrite
    // reports it. Otherwise the write is in the file: what the disk failed on the way is given back,
    // with whether the write is on the disk for good; nothing where it failed nothing. A look that
    // the disk fails to read is tried again once.
    std::optional<DiskFailedAfterStore> ConfirmStored(OwnWrite &write, const sqlite::Error *commitFailed,
                                                      const std::function<void()> &readAgain);

    // The file is held for this connection alone (opened exclusively): no other program changes
    // its tables or rows while it is open, so what this connection has seen of them stays true
    // until it changes them itself.
    void HoldAlone() { heldAlone_ = true; }
    bool HeldAlone() const { return heldAlone_; }
    // The start that opened the file has ended (Database::Open): a refusal from now on names what
    // stands beside the file itself, as the start's refusal does.
    void Started() { started_ = true; }
    // The generation of the start's judgement of what stands beside the file (JudgedBeside,
    // BesideNames.h).
    void Judged(quint64 generation) { judged_ = generation; }
    bool HasStarted() const { return started_; }
    // The handle was closed by its maker; nothing is left to close.
    void Closed();
    const QString &Path() const { return path_; }
    StatementCache &Statements() { return statements_; }
    bool InTransaction() const;

    // The engine's failure as the data layer's Error, told for this file: as
    // Failure::ChangedDuringWrite when the engine met a write of someone else's, which lets the
    // file go.
    [[noreturn]] void Fail(const sqlite::Error &error);
    // The engine's failure as the data layer's Error, told for this file, as the disk's where the
    // disk failed a read of the file meanwhile, which the engine may tell as a damaged file.
    [[noreturn]] void Tell(const sqlite::Error &error);

    // After a transaction was taken back: the recordsets' walks and the prepared statements
    // rest on rows and tables that may be gone, and are made anew.
    void TransactionEnded();
    // How many transactions have been taken back: rows seen before may be gone since.
    quint64 TakenBack() const { return takenBack_; }
    // Forgets the prepared statements and table layouts after the tables changed.
    void SchemaChanged();

    // The count of changes to a table, shared by the recordsets on it.
    std::shared_ptr<quint64> Version(const QString &table);

    // A cursor walking a table holds a statement open; it registers while it does.
    void RegisterWalk(Cursor *cursor);
    void UnregisterWalk(Cursor *cursor);
    // Ends every registered walk: a statement still open keeps tables from being dropped.
    void StopWalks();

private:
    // How a file stands on its file system: which file it is, its size and its times. After each
    // of the program's own writes, the modification time is set to a moment that the system's
    // clock gives no other write (see SettleOwnWrite), so a write by someone else shows even
    // within the few milliseconds in which the system may not move a file's time on, where the
    // file system keeps times that fine.
    struct FileStamp
    {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 modified = 0; // nanoseconds
        qint64 changed = 0;  // nanoseconds: the status change, which no program can set
        bool SameFile(const FileStamp &other) const { return device == other.device && inode == other.inode; }
    };
    // How the file at the path stands now; nothing when the path leads nowhere.
    std::optional<FileStamp> StampAtPath() const;
    // Closes the handle that the file is given its times through, when there is one.
    void ReleaseTimeHandle();

    sqlite3 *db_;
    QString path_;
    QByteArray encodedPath_;
    StatementCache statements_;
    QHash<QString, std::shared_ptr<quint64>> versions_;
    std::vector<Cursor *> walking_;
    // Empty when the open file's stamp could not be taken: it is then never in place.
    std::optional<FileStamp> stamp_;
    bool heldAlone_ = false;
    bool started_ = false;
    quint64 judged_ = 0;
    bool marksWrites_ = false;
    // The writes of the engine that had reached the file when the stamp was taken.
    quint64 writesAtStamp_ = 0;
    // A handle that names the open file (O_PATH: it reads and writes nothing), taken with the
    // stamp, through which the file is given the time of each write of the program's own, and
    // only that file; -1 when it could not be taken.
    int timeHandle_ = -1;
    quint64 takenBack_ = 0;
    std::thread check_;
    std::atomic<bool> checking_{false};
    std::atomic<bool> stopCheck_{false};
    // Held while a stop is made, and while the check looks for one before its walk begins.
    std::mutex stopping_;
    // Held while the check tells that it has ended, and while a wait for that looks.
    std::mutex ending_;
    std::condition_variable ended_;
    QString checkVerdict_;
};

// A write of the program's own to the file: once it has ended (and with it the transaction it
// ran in, if any), how the file stands is taken, so that the next look at the file tells this
// write from another program's. A write that is to be confirmed calls Confirm once it has ended.
// A file that another program holds is waited for once in the write (OneWaitStep).
class OwnWrite
{
public:
    explicit OwnWrite(Connection &connection) : connection_(connection) { connection_.OwnWriteBegun(); }
    ~OwnWrite()
    {
        if (!settled_ && !connection_.InTransaction())
            connection_.SettleOwnWrite();
    }
    OwnWrite(const OwnWrite &) = delete;
    OwnWrite &operator=(const OwnWrite &) = delete;
    void Confirm()
    {
        settled_ = true;
        connection_.ConfirmOwnWrite();
    }
    // Settles the write without confirming it: how the look found the file.
    Connection::Look Settle(int *readError)
    {
        settled_ = true;
        return connection_.SettleOwnWrite(readError);
    }

private:
    const OneWaitStep step_;
    Connection &connection_;
    bool settled_ = false;
};

} // namespace platform::dao
