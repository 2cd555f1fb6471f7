#pragma once

// The data layer's own parts, shared by the files of platform/dao/ and included by no code
// outside it: the connection to an open file with its caches, the statements recordsets run,
// the cursor behind a recordset, the making of a new file, and the turning of engine and system
// failures into Error.

#include "platform/Sqlite.h"
#include "platform/dao/Dao.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace platform::dao {

// The database file's header: its first HeaderSize bytes. The program keeps its write mark in the
// header's user version, at UserVersionAt, which the engine leaves to the program.
constexpr int HeaderSize = 100;
constexpr int UserVersionAt = 60;
// What the engine adds to a database file's name for the name of the file's journal.
constexpr char JournalSuffix[] = "-journal";

// ---------------------------------------------------------------------------------------------
// Failures (Errors.cpp)

// Whether the step that failed left the file as it was: it wrote nothing to it, or took back all
// it wrote. A failure met on the way, after writes of the same work that stay (a table made, rows
// of the caller's transaction), may not: its message then does not tell that Kestrova left the
// file as it is.
enum class Written { Nothing, Maybe };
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
// Failure::JournalInTheWay for the file at path: the obstacle beside it, named, with what to do.
Error InTheWay(const QString &path, const Obstacle &obstacle, const QString &words = QString());

// ---------------------------------------------------------------------------------------------
// ---------------------------------------------------------------------------------------------
// A new file (NewFile.cpp)

// Makes a new file at path that never replaces one: refuses when a file or folder of that name
// exists, also one that appears while it is being made. The file is made empty under a name of
// its own beside the path, given to fill, which writes it whole; then it is linked (or, on a
// drive without links, moved) into place and the folder synced, so that no other program ever
// sees it half made and nothing at the path is replaced or removed. When anything fails, fill
// included, the file's own name is removed and the failure goes on.
void MakeNewFile(const QString &path, const std::function<void(const QByteArray &made)> &fill);

// Removes the names of its own that a making gave the file now at path, should any be left
// beside it: the making removes its name just after it has put the file in place, and the
// removal changes the file's status, so a program that opened the file in between would take
// it for another program's write. Nothing is opened.
void RemoveMakingNames(const QString &path);

// ---------------------------------------------------------------------------------------------
// The file's header and what it tells (FileChecks.cpp)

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
// The first such thing beside the file at path, or nothing.
std::optional<Obstacle> ObstacleBeside(const QString &path);
// Reports such a thing as Failure::JournalInTheWay, naming it; looked at before the engine opens
// the file, so that it makes nothing beside the file first (a new, empty log).
void RequireNothingInTheWay(const QString &path);

// ---------------------------------------------------------------------------------------------
// The file system beneath the engine (Vfs.cpp) and the journal's mark (Journal.cpp)

// The name of the file system that the program opens its files through (the system's own, with
// a watch over every database file and a mark in every journal), or nothing when it cannot be
// set up.
const char *WatchingFileSystem();

// What the file system knows of one database file open through it: the header and the size
// that the engine's own reads and writes left, which is what the engine holds of the file, and
// whether the engine has met a write of someone else's. Once the file is armed, every write of
// the engine first looks at the file on the disk, and is refused when the file is not as the
// engine holds it; from then on every write is refused. A look that the disk fails to read refuses
// that write alone, with the disk's error. A write of the engine's own that fails part way leaves
// the file as the engine's own doing: the watch learns its header and size again from the disk,
// while the program's write goes on. A failed write the disk would not let it learn by the end of
// that write leaves the watch without track of the file: no look finds the file as held from then
// on, and every write is refused as the disk's failure. The taking back of a write puts the file's
// first page on the disk after every other, at the sync that ends it (or where the engine would
// sync it, were syncs turned off).
class FileWatch
{
public:
    explicit FileWatch(sqlite3_file *real);
    FileWatch(const FileWatch &) = delete;
    FileWatch &operator=(const FileWatch &) = delete;

    // The watch of the database file the engine has open, or none.
    static FileWatch *Of(sqlite3 *handle);

    // The file is the program's from now on, and the one of that device and file number.
    void Arm(quint64 device, quint64 inode);
    // The file is the one of that device and file number, for the journals of writes made before
    // it is armed to carry.
    void Identify(quint64 device, quint64 inode)
    {
        device_ = device;
        inode_ = inode;
    }
    // Reads the header of the file as it is on the disk, beneath the engine and its cache. False
    // when it cannot be read.
    bool ReadDisk(unsigned char (&header)[HeaderSize]) const;
    // Reads bytes of the file as they are on the disk: SQLITE_OK, SQLITE_IOERR_SHORT_READ for a
    // read past the file's end (the rest filled with zeros), or the disk's error.
    int ReadDiskAt(void *into, int amount, qint64 offset) const;
    // The file's size on the disk: SQLITE_OK, or the disk's error.
    int DiskSize(qint64 *size) const;
    // Whether the file on the disk has the header and the size that the engine holds. When the
    // disk fails a read of the look (an error of the disk, not a file shorter than the look),
    // readError takes the engine's code for it (one of SQLITE_IOERR's), and SQLITE_OK otherwise.
    bool DiskAsHeld(int *readError = nullptr) const;
    // Whether the engine met a write of someone else's: a write of its own found the file
    // otherwise than it holds it, and it and every write after it were refused.
    bool MetOtherWrite() const { return metOther_.load(std::memory_order_acquire); }
    // How many writes of the engine reached the file: a write that failed is counted, as part of
    // it may be on the disk.
    quint64 Writes() const { return writes_; }
    // The program's write has ended: a write of the engine's that failed and whose outcome the
    // disk did not give by now leaves the watch without track of the file.
    void WriteEnded();
    // The write mark that the write about to begin gives the file, carried by its journal.
    void PlanMark(quint32 mark) { plannedMark_ = mark; }
    quint32 PlannedMark() const { return plannedMark_; }
    const unsigned char *Held() const { return held_; }
    quint64 Device() const { return device_; }
    quint64 Inode() const { return inode_; }

    // The engine's reads and writes of the file, passed on to the system's file.
    int EngineRead(void *buffer, int amount, qint64 offset);
    int EngineWrite(const void *buffer, int amount, qint64 offset);
    int EngineTruncate(qint64 size);
    // The engine is about to sync the file, or would, were syncs turned off: the first page put
    // back by a taking back goes to the disk now. SQLITE_OK, or the failure to give the sync.
    int EngineSyncing();

private:
    // Whether the engine may write to the file now: it met no write of someone else's, and the
    // file on the disk is as it holds it, once the file is armed. SQLITE_OK when it may; refusal
    // when someone else wrote the file; the disk's read error when the look could not read it.
    int MayWrite(int refusal);

    // Takes the header and size on the disk as what the engine's own writes left, after one of
    // them failed part way; false when the disk cannot give them, which leaves that to the
    // engine's next write before the program's write ends.
    bool Relearn();
    // A write of the engine's, handed to the system, failed: it is counted, and what it left
    // learnt again.
    void Failed();
    // Whether a write of the engine's is of the first page, taking the write mark in the file
    // back to the mark of the write before (or none): the taking back of a write.
    bool TakesTheMarkBack(const void *buffer, int amount, qint64 offset) const;

    sqlite3_file *real_;
    bool armed_ = false;
    std::atomic<bool> metOther_{false};
    // What the engine's own reads and writes left on the disk, learnt again from the disk after
    // a write of its own failed (relearn_ until that has been done). lost_ once it was not done
    // by the end of the program's write.
    unsigned char held_[HeaderSize] = {};
    bool heldValid_ = false;
    qint64 size_ = 0;
    bool relearn_ = false;
    bool lost_ = false;
    // The first page as the taking back of a write put it back, until the sync that ends it (a
    // taking back that failed before its sync drops it: the journal stays, and the file keeps the
    // mark that proves the journal its own).
    std::vector<unsigned char> deferred_;
    quint64 writes_ = 0;
    quint32 plannedMark_ = 0;
    quint64 device_ = 0;
    quint64 inode_ = 0;
};

// Whether a write at the start of a journal is of its header, with room for the mark.
bool IsJournalHeader(int amount);
// Puts the mark of the database's write into the header of its journal.
void PutJournalMark(unsigned char *header, int amount, const FileWatch &database);

// Gives the watch of the file the engine has open the file's identity (device and file number)
// before the file is armed, so that the journal of a write made before then (the switch from a
// write-ahead log as the file is opened) carries it. None when the path leads to another file.
void TakeIdentity(sqlite3 *handle, const QString &path);
// What a journal that a write cut short left beside the file at path says of the file.
enum class JournalFinding {
    None,          // there is none the engine would play (or another copy holds the file)
    Belongs,       // it was written for this file
    OfAnotherFile, // it was written by the program for another file
    Unmarked,      // another program wrote it, and whose it is cannot be told
    Unreadable,    // the disk failed to give the file's header, which tells whose it is
};
// Read before the engine first reads the file, which would play the journal into it.
JournalFinding JudgeJournal(sqlite3 *handle);
// Which write a journal is for: its write mark, and the file's device and file number.
struct JournalOwner
{
    quint32 mark = 0;
    quint64 device = 0;
    quint64 inode = 0;
};
// Removes the journal beside the file at path of the write given, refused part way since someone
// else wrote the file meanwhile: it belongs to a file that is no longer there.
void RemoveAbandonedJournal(const QByteArray &name, const JournalOwner &owner);

// A file opened for reading through the system's own file layer, beneath the engine, as the
// engine's files are: closing it leaves the locks that connections of the process hold on the file
// as they are, which closing a handle of the program's own would end.
class SystemFile
{
public:
    explicit SystemFile(const QByteArray &name);
    ~SystemFile();
    SystemFile(const SystemFile &) = delete;
    SystemFile &operator=(const SystemFile &) = delete;

    bool IsOpen() const { return file_ != nullptr; }
    // As FileWatch::ReadDiskAt and DiskSize.
    int Read(void *into, int amount, qint64 offset) const;
    int Size(qint64 *size) const;

private:
    std::vector<std::max_align_t> storage_;
    sqlite3_file *file_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Statements (Statements.cpp)

// The statements that recordsets on one table run, prepared on first use and shared by every
// recordset on the table: opening a recordset prepares nothing anew. Each use binds, steps and
// resets a statement before another use begins.
class TableStatements
{
public:
    enum Kind { First, Last, At, Max, MaxBefore, AnyTo, Walk, Kinds };
    TableStatements(sqlite3 *db, const QString &table, const QStringList &fields);
    sqlite::Statement &operator[](Kind kind);

    // Adding a row that gives the fields marked in `given` ('1' for a field given, '0' for one
    // left to its default, in table order): the insert, which takes the given values in that
    // order and aborts on a conflict whatever the table declares, and the question whether the
    // row of a row number (?1) holds those values (?2 on), byte for byte, converted as the
    // fields convert them (a number given to a field declared as text compares as its text).
    struct Adding
    {
        std::unique_ptr<sqlite::Statement> insert;
        std::unique_ptr<sqlite::Statement> stored;
    };
    Adding &Add(const QByteArray &given);

    // The statement that walks the table stays open between moves, so each walking recordset
    // has one to itself: it takes the kept one (or a new one) and gives it back when done.
    std::unique_ptr<sqlite::Statement> TakeWalk();
    void GiveBackWalk(std::unique_ptr<sqlite::Statement> walk);

private:
    sqlite3 *db_;
    QString name_;
    QStringList quoted_;
    QString sql_[Kinds];
    std::unique_ptr<sqlite::Statement> prepared_[Kinds];
    std::map<QByteArray, Adding> adding_;
};

// How often this thread has compared texts in the order of another program's that the engine
// was given a stand-in for: a statement that did so while it wrote may have put what it wrote out
// of the file's order.
quint64 StandInOrderings();

// The fields of a table and their types, in table order, and the statements that a recordset
// on it runs.
struct TableInfo
{
    QStringList fields;
    std::vector<FieldType> types;
    std::shared_ptr<TableStatements> statements;
};

// The statements of one connection, made once and kept until the tables change: statements by
// their SQL text, and each table's fields with the statements of its recordsets.
class StatementCache
{
public:
    // Sets the connection up so that every statement of it is prepared as the data layer needs
    // (see Statements.cpp).
    explicit StatementCache(sqlite3 *db);

    // Whether the table's fields are known: the table was there when they were read, and no
    // table has been made or dropped since.
    bool Knows(const QString &table) const;
    // A prepared statement for the SQL text. Each use binds, steps and resets it before another
    // use begins.
    std::shared_ptr<sqlite::Statement> Prepared(const QString &sql);
    // Table names are matched as the engine matches them.
    const TableInfo &Info(const QString &table);
    // Forgets every statement and table, after a table was made or dropped or a transaction was
    // taken back.
    void Clear();

private:
    sqlite3 *db_;
    QHash<QString, std::shared_ptr<sqlite::Statement>> statements_;
    QHash<QString, TableInfo> tables_;
};

// ---------------------------------------------------------------------------------------------
// The open file (Database.cpp), its place (Place.cpp) and the check of the whole file
// (IntegrityCheck.cpp)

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
    // then on every write of the engine first looks that the file on the disk is as it holds it.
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
    // The file carries the program's mark, so its header takes a write mark at every write.
    void MarkWrites() { marksWrites_ = true; }
    // Gives the write that a transaction just begun makes a new write mark: a number in the
    // header's user version that no other state of the file has, so that any copy of the file
    // from before the write differs from it in its header, and the write's journal can be told
    // from another file's. Called right after the transaction begins, before it reads or writes
    // anything: in a file that no write has marked yet, it first commits a write of the mark
    // alone and begins the transaction anew.
    void MarkWrite();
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

    // The file is held for this connection alone (opened exclusively): no other program changes
    // its tables or rows while it is open, so what this connection has seen of them stays true
    // until it changes them itself.
    void HoldAlone() { heldAlone_ = true; }
    bool HeldAlone() const { return heldAlone_; }
    // The handle was closed by its maker; nothing is left to close.
    void Closed();
    const QString &Path() const { return path_; }
    StatementCache &Statements() { return statements_; }
    bool InTransaction() const;

    // The engine's failure as the data layer's Error, told for this file: as
    // Failure::ChangedDuringWrite when the engine met a write of someone else's, which lets the
    // file go.
    [[noreturn]] void Fail(const sqlite::Error &error);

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
class OwnWrite
{
public:
    explicit OwnWrite(Connection &connection) : connection_(connection) {}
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

private:
    Connection &connection_;
    bool settled_ = false;
};

// ---------------------------------------------------------------------------------------------
// The cursor behind a recordset (Recordset.cpp)

// The rows of one table that a recordset sees and its current row; Recordset is its face to the
// program.
class Cursor
{
public:
    Cursor(std::shared_ptr<Connection> connection, const QString &table);
    ~Cursor();
    Cursor(const Cursor &) = delete;
    Cursor &operator=(const Cursor &) = delete;

    const QString &Table() const { return table_; }

    bool IsEmpty();
    bool BOF() const;
    bool EOF_() const;
    void MoveFirst();
    void MoveLast();
    void MoveNext();
    void AddNew();
    void Update();
    void CancelUpdate();
    QVariant Value(const QString &field) const;
    void SetValue(const QString &field, const QVariant &value);
    void Close();
    bool IsOpen() const { return connection_ != nullptr; }

    // What the connection asks of a registered cursor.
    //
    // MoveNext walks the rows with a query of its own that stays open between moves, so that
    // each move reads on from the last instead of looking its row up anew. Any other move, a
    // change of the table (the walk then goes on from the current row, anew), or the database's
    // need for a quiet connection (dropping a table, a rollback) ends the walk.
    void StopWalking();

private:
    void RequireOpen() const;
    void RequireCurrent() const;
    qsizetype FieldIndex(const QString &field) const;
    const QVariantList &Shown() const;
    // Makes the query's row the current one; TakeValues keeps its values alone.
    void Read(const sqlite::Statement &query);
    void TakeValues(const sqlite::Statement &query) const;
    // Makes the row of that number the current one, to be read when its values are asked for.
    void MoveTo(qint64 id);
    void Load() const;
    bool Fetch(sqlite::Statement &query);
    bool FetchRow(qint64 id);
    // Whether no row stands between two row numbers, asked after a row is stored; a failure to
    // ask counts as "some row may", which only costs a later look-up.
    bool NothingBetween(qint64 before, qint64 added);
    // Moves past the rows of the table to the rows this cursor added after rows of others.
    void NextAdded();
    sqlite::Statement &Use(TableStatements::Kind kind) { return (*statements_)[kind]; }

    std::shared_ptr<Connection> connection_;
    QString table_;
    QStringList fields_;
    std::vector<FieldType> types_;
    // The rows this cursor sees: those up to lastVisible_ (the rows there at opening and the
    // ones it added right after them), then added_: rows it added after another recordset or
    // program had added rows, which it does not see.
    qint64 lastVisible_ = 0;
    std::vector<qint64> added_;
    std::optional<qint64> current_;
    // What the cursor knows of the rows it sees without asking the file: whether it sees any,
    // and the first one's number. In a file held alone rows are only ever added, so this stays
    // true for as long as no transaction is taken back (which may take rows added in it away;
    // knownAt_ is the connection's count of those when the cursor was opened) and no rule of the
    // file changed other rows when the cursor added one.
    bool Trusted() const
    {
        return connection_->HeldAlone() && connection_->TakenBack() == knownAt_ && !rowsChangedByFile_;
    }
    quint64 knownAt_ = 0;
    bool rowsChangedByFile_ = false;
    bool anyVisible_ = false;
    std::optional<qint64> firstId_;
    bool bof_ = true;
    bool eof_ = true;
    // The current row, as the file holds it; converted when read. A move that needs no look
    // at the file leaves it to be read at the first Value.
    mutable QVariantList values_;
    mutable bool loaded_ = false;
    bool adding_ = false;
    QVariantList buffer_; // the row being added, as the file will hold it
    QByteArray given_;    // which fields of it were given a value: '1', or '0'.
    std::shared_ptr<TableStatements> statements_;
    std::unique_ptr<sqlite::Statement> walk_;
    bool walking_ = false;
    // How often the table has changed; the cursor's walk is good while the count is the one it
    // began at.
    std::shared_ptr<quint64> version_;
    quint64 walkVersion_ = 0;
};

} // namespace platform::dao
