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
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace platform::dao {

// ---------------------------------------------------------------------------------------------
// Failures (Errors.cpp)

// The engine's failure as the reason the program reports, for the file at path.
Error FromEngine(const sqlite::Error &error, const QString &path);
[[noreturn]] void Rethrow(const sqlite::Error &error, const QString &path);
// A failed system call on the file at path (or on a file made beside it), by its errno.
Error FromSystem(int number, const QString &path);

// ---------------------------------------------------------------------------------------------
// A new file (NewFile.cpp)

// Makes a new file at path that never replaces one: refuses when a file or folder of that name
// exists, also one that appears while it is being made. The file is made empty under a name of
// its own beside the path, given to fill, which writes it whole; then it is linked (or, on a
// drive without links, moved) into place and the folder synced, so that no other program ever
// sees it half made and nothing at the path is replaced or removed. When anything fails, fill
// included, the file's own name is removed and the failure goes on.
void MakeNewFile(const QString &path, const std::function<void(const QByteArray &made)> &fill);

// ---------------------------------------------------------------------------------------------
// The file's header and what it tells (FileChecks.cpp)

// The engine's own handle on the open file, or none.
sqlite3_file *EngineFile(sqlite3 *handle);
// Reads the file's header (its first 100 bytes) from the disk through the engine's own handle on
// the file: a handle of our own would, once closed, end the locks the process holds on the file.
// False when the file holds no database header.
bool ReadHeader(sqlite3 *handle, unsigned char (&header)[100]);
// Why the file is shorter than the pages it holds, or nothing when it is not.
QString CutShort(sqlite3 *handle);
// Whether the file's header says that a newer version of the engine wrote it.
bool MadeByNewerEngine(sqlite3 *handle);
// Whether the file keeps its changes in a write-ahead log beside it.
bool KeepsAWriteAheadLog(sqlite3 *handle);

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
    explicit StatementCache(sqlite3 *db) : db_(db) {}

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
    // opened it, and how the file stands: what this program holds of it is true of that.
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
    // write (a backup copied over it, the file cut short, a page overwritten).
    Look LookAtFile() const;
    // Takes how the file stands once a write of this program's own has ended: the look compares
    // the file with that. Called when no transaction is left open.
    void RecordOwnWrite();
    // The file was written by someone else: nothing more is written to it through this
    // connection, and closing the connection writes nothing of what it holds into it.
    void LetGoWrittenFile();
    // Reports, as Failure::Moved or Failure::WrittenByOther, a file that a look finds other than
    // this program's own last write left it (Database::RequireAsLeft).
    void RequireAsLeft();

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

    // The engine's failure as the data layer's Error, told for this file.
    [[noreturn]] void Fail(const sqlite::Error &error) const;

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
    // How a file stands on its file system: which file it is, and what every write to it changes.
    // After each of the program's own writes, the modification time is set to a moment that the
    // system's clock gives no other write (see RecordOwnWrite), so a write by someone else shows
    // even within the few milliseconds in which the system may not move a file's time on.
    struct FileStamp
    {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modified = 0; // nanoseconds
        qint64 changed = 0;  // nanoseconds: the status change, which no program can set
        qint64 counter = -1; // the header's change counter, moved on by the engine at every write
        bool SameFile(const FileStamp &other) const { return device == other.device && inode == other.inode; }
    };
    // How the file at the path stands now; nothing when the path leads nowhere.
    std::optional<FileStamp> StampAtPath() const;

    sqlite3 *db_;
    QString path_;
    QByteArray encodedPath_;
    StatementCache statements_;
    QHash<QString, std::shared_ptr<quint64>> versions_;
    std::vector<Cursor *> walking_;
    // Empty when the open file's stamp could not be taken: it is then never in place.
    std::optional<FileStamp> stamp_;
    bool heldAlone_ = false;
    bool writtenByOther_ = false;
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
// write from another program's.
class OwnWrite
{
public:
    explicit OwnWrite(Connection &connection) : connection_(connection) {}
    ~OwnWrite()
    {
        if (!connection_.InTransaction())
            connection_.RecordOwnWrite();
    }
    OwnWrite(const OwnWrite &) = delete;
    OwnWrite &operator=(const OwnWrite &) = delete;

private:
    Connection &connection_;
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
