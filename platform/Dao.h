#pragma once

#include "platform/Sqlite.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <vector>

// A small database API in the manner of a desktop database engine's data-access objects
// (databases, table definitions, fields, dynaset recordsets), over an SQLite file.
namespace platform::dao {

// Field types, by the numbers the program uses.
enum FieldType { dbUntyped = 0, dbInteger = 3, dbLong = 4, dbDate = 8 };
// Recordset types.
enum RecordsetType { dbOpenDynaset = 2 };
// Options of OpenDatabase.
enum OpenOptions { dbOpenShared = 0, dbOpenExclusive = 2 };

// Why a data-access call failed.
enum class Failure {
    FileNotFound,    // no file of that name
    FolderInTheWay,  // a folder stands where the file should be
    InUse,           // another program, or another copy of this one, holds the file
    DiskFull,        // the disk has no room for the change
    NoPermission,    // the file or its folder may not be written
    Damaged,         // the file is damaged
    NotADatabase,    // the file is not a database of ours
    CannotCreate,    // the file cannot be made (its folder is missing, for one)
    AlreadyExists,   // a file or table of that name exists
    NoSuchTable,     // no table of that name
    NoCurrentRecord,
    ConversionError, // a value that the field's type cannot hold
    NotOpen,         // the object was closed
    Engine,          // any other failure of the database engine
};

// The one error that leaves the data layer. Its message is written for the user: a plain
// sentence on the cause, naming the file where there is one, and the engine's own words on a
// second line where the engine gave any.
class Error : public std::runtime_error
{
public:
    Error(Failure failure, const QString &message)
        : std::runtime_error(message.toStdString()), failure_(failure), message_(message)
    {
    }
    Failure failure() const { return failure_; }
    QString message() const { return message_; }

private:
    Failure failure_;
    QString message_;
};

// The message of an Error for a cause concerning the file at path, with the engine's (or the
// system's) words, when there are any, on a second line.
QString Describe(Failure failure, const QString &path, const QString &words = QString());

// How dates are written into the file: local time, sortable text.
inline constexpr const char *DateFormat = "yyyy-MM-dd HH:mm:ss";

class Database;

// The statements that recordsets on one table run, prepared on first use and shared by every
// recordset on the table: opening a recordset prepares nothing anew. Each use binds, steps and
// resets a statement before another use begins.
class TableStatements
{
public:
    enum Kind { First, Last, At, Max, MaxBefore, AnyTo, CountTo, Keys, Insert, Update, Walk, Kinds };
    TableStatements(sqlite3 *db, const QString &table, const QStringList &fields);
    sqlite::Statement &operator[](Kind kind);

    // The statement that walks the table stays open between moves, so each walking recordset
    // has one to itself: it takes the kept one (or a new one) and gives it back when done.
    std::unique_ptr<sqlite::Statement> TakeWalk();
    void GiveBackWalk(std::unique_ptr<sqlite::Statement> walk);

private:
    sqlite3 *db_;
    QString sql_[Kinds];
    std::unique_ptr<sqlite::Statement> prepared_[Kinds];
};

struct Field
{
    QString Name;
    FieldType Type;
};

// A table being defined: its name and the fields appended to it so far.
class TableDef
{
public:
    explicit TableDef(const QString &name) : name_(name) {}
    Field CreateField(const QString &name, FieldType type) const { return Field{name, type}; }
    void AppendField(const Field &field) { fields_.push_back(field); }
    const QString &Name() const { return name_; }
    const std::vector<Field> &Fields() const { return fields_; }

private:
    QString name_;
    std::vector<Field> fields_;
};

// A dynaset: the rows of one table, in the order they were added, with a current row. It sees
// the rows that existed when it was opened and those it adds itself.
//
// Inside a transaction, a change to an existing row is kept by the recordset and written to the
// file before anything else reads that table, before the transaction commits (Flush included),
// and when the recordset closes; a transaction that is rolled back forgets it. Rows reached by
// position, and the rows it adds itself, are remembered until the table changes elsewhere.
// Counting many entries into a small table it has just filled thus costs no statement per count.
class Recordset
{
public:
    Recordset(std::shared_ptr<Database> db, const QString &table);
    ~Recordset();
    Recordset(const Recordset &) = delete;
    Recordset &operator=(const Recordset &) = delete;

    // The number of rows the recordset sees, counted when asked (and kept while the table does
    // not change).
    long RecordCount();
    // Whether the record count is 0, answered without counting.
    bool IsEmpty();
    bool BOF() const;
    bool EOF_() const;

    void MoveFirst();
    void MoveLast();
    void MoveNext();

    long AbsolutePosition();
    void SetAbsolutePosition(long position);

    void AddNew();
    void Edit();
    void Update();
    void CancelUpdate();

    // The value of a field of the current row, or of the row being added or edited.
    QVariant Value(const QString &field) const;
    // The value of a date field as the sortable text the file keeps it in (DateFormat); empty
    // when the row holds no valid date. Comparing these texts orders the moments as the dates
    // do, without making a local date and time of each. Any field that is not declared as a
    // number may hold such text, whatever type another tool declared it with.
    QString DateText(const QString &field) const;
    // Sets a field of the row being added or edited; the value is converted to the field's
    // type, and one that the type cannot hold is refused.
    void SetValue(const QString &field, const QVariant &value);

    void Close();
    bool IsOpen() const { return db_ != nullptr; }

private:
    friend class Database;
    enum class EditMode { None, Adding, Editing };

    void RequireOpen() const;
    void RequireCurrent() const;
    int FieldIndex(const QString &field) const;
    const QVariantList &Shown() const;
    void Read(const sqlite::Statement &query);
    bool Fetch(sqlite::Statement &query);
    bool FetchRow(qint64 id);
    void LoadKeys();
    // MoveNext walks the rows with a query of its own that stays open between moves, so that
    // each move reads on from the last instead of looking its row up anew. Any other move, a
    // change of the table (the walk then goes on from the current row, anew), or the database's
    // need for a quiet connection (dropping a table, a rollback) ends the walk.
    void StopWalking();
    // Moves past the rows of the table to the rows this recordset added after rows of others.
    void NextAdded();
    void Remember(qint64 id, const QVariantList &values);
    void Changed();
    void WriteRow(qint64 id, const QVariantList &values);
    void WritePending();

    std::shared_ptr<Database> db_;
    QString table_;
    QStringList fields_;
    std::vector<FieldType> types_;
    // The rows this recordset sees: those up to lastVisible_ (the rows there at opening and the
    // ones it added right after them), then added_: rows it added after another recordset or
    // program had added rows, which it does not see.
    qint64 lastVisible_ = 0;
    std::vector<qint64> added_;
    std::optional<qint64> current_;
    bool bof_ = true;
    bool eof_ = true;
    QVariantList values_; // the current row, as the file holds it; converted when read
    EditMode mode_ = EditMode::None;
    QVariantList buffer_; // the row being added or edited, as the file will hold it
    std::vector<qint64> keys_;
    bool keysLoaded_ = false;
    std::shared_ptr<TableStatements> statements_;
    sqlite::Statement &Use(TableStatements::Kind kind) { return (*statements_)[kind]; }
    std::unique_ptr<sqlite::Statement> walk_;
    bool walking_ = false;
    // How often the table has changed; what the recordset remembers of it, and its walk, are
    // good while the count is the one they saw.
    std::shared_ptr<quint64> version_;
    quint64 walkVersion_ = 0;
    std::unordered_map<qint64, QVariantList> remembered_;
    quint64 rememberedVersion_ = 0;
    std::map<qint64, QVariantList> pending_; // changed rows not yet written
    std::optional<long> count_;
    quint64 countVersion_ = 0;
};

class Database : public std::enable_shared_from_this<Database>
{
public:
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Opens an existing file. With dbOpenExclusive the file is held for this program alone
    // until the database is released. Opening changes nothing in the file.
    static std::shared_ptr<Database> Open(const QString &path, int options);
    // Makes a new, empty file, marked with ApplicationId, and opens it; refuses when a file of
    // that name exists, also one that appears while it is being made. The file is made whole
    // under a name of its own in the same folder and then linked into place, so no other
    // program ever sees it half made, and nothing at the path is ever replaced or removed.
    // The file keeps no locale: the engine orders texts by their character codes.
    static std::shared_ptr<Database> Create(const QString &path, const QString &locale);

    // How long opening a file that another connection holds locked waits before the file is
    // reported as in use.
    static void SetBusyTimeout(int milliseconds);

    TableDef CreateTableDef(const QString &name) const { return TableDef(name); }
    void AppendTableDef(const TableDef &def);
    void DeleteTableDef(const QString &name);
    // Table and field names are matched ignoring the case of ASCII letters, as the engine does.
    bool HasTable(const QString &name);

    // Reads the whole file through and reports a damaged one as Failure::Damaged.
    void CheckIntegrity();

    std::unique_ptr<Recordset> OpenRecordset(const QString &table, RecordsetType type);

    // A transaction groups many changes into one write to the disk.
    void BeginTrans();
    void CommitTrans();
    void Rollback();
    bool InTransaction() const;
    // Makes every change so far durable, also in the middle of a transaction, which then goes
    // on as a new one.
    void Flush();

    QString Path() const { return path_; }
    sqlite3 *Handle() const { return db_; }

    // A prepared statement for the SQL text, made once and kept for the life of the database.
    // Each use binds, steps and resets it before another use begins.
    std::shared_ptr<sqlite::Statement> Prepared(const QString &sql);

    // The fields of a table and their types, in table order, and the statements that a
    // recordset on it runs.
    struct TableInfo
    {
        QStringList fields;
        std::vector<FieldType> types;
        std::shared_ptr<TableStatements> statements;
    };
    const TableInfo &Info(const QString &table);

    // The count of changes to a table, shared by the recordsets on it.
    std::shared_ptr<quint64> Version(const QString &table);
    // Writes the changes that recordsets keep for a table (for every table when empty), but
    // those of the recordset `reader`, which knows its own.
    void WritePending(const QString &table = QString(), const Recordset *reader = nullptr);

private:
    friend class Recordset;

    Database(sqlite3 *db, const QString &path);
    void SchemaChanged();
    // Ends every recordset's walk: a statement still open keeps tables from being dropped.
    void StopWalks();
    // The engine's failure as the data layer's Error, told for this file.
    [[noreturn]] void Fail(const sqlite::Error &error) const;
    // Runs a stretch of work as one savepoint: all of it is kept, or none when it fails.
    void Atomically(const std::function<void()> &work);
    // Forgets what recordsets keep or remember of a transaction that was taken back.
    void TransactionEnded();
    // Called before every change to the file: the first one removes what earlier versions of the
    // program kept in the file beside the tables (a table of properties, kept row counts and
    // the triggers that kept them).
    void BeforeWrite();

    sqlite3 *db_;
    QString path_;
    QStringList leftoverTriggers_;
    QStringList leftoverTables_;
    QHash<QString, std::shared_ptr<sqlite::Statement>> statements_;
    QHash<QString, TableInfo> tables_;
    std::vector<Recordset *> walking_;
    QHash<QString, std::shared_ptr<quint64>> versions_;
    std::vector<Recordset *> pending_; // recordsets that keep changes not yet written
};

// The mark that tells our database files from other files.
inline constexpr int ApplicationId = 0x4B535456; // "KSTV"

} // namespace platform::dao
