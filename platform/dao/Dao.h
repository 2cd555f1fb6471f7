#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

struct sqlite3;

namespace platform::sqlite {
class Error;
}

// The data layer: opens, makes and checks the program's database files, which are SQLite files,
// and gives the program databases, table definitions, fields and recordsets to add and walk rows
// with. It holds an open file for the program alone, looks before every write that the file at
// the path is still the one it holds and that nobody else has written it, confirms a row as
// added only once it reads back as given, and tells every failure by its cause, in a sentence
// for the clerk (Error).
namespace platform::dao {

// Field types, by the numbers the program uses.
enum FieldType { dbUntyped = 0, dbInteger = 3, dbLong = 4, dbDate = 8 };
// Recordset types.
enum RecordsetType { dbOpenDynaset = 2 };
// Options of OpenDatabase.
enum OpenOptions { dbOpenShared = 0, dbOpenExclusive = 2 };

// Why a data-access call failed.
enum class Failure {
    FileNotFound,         // no file of that name
    FolderInTheWay,       // a folder stands where the file should be
    NotARegularFile,      // a pipe, a device or a socket stands where the file should be
    InUse,                // another program, or another copy of this one, holds the file
    DiskFull,             // the disk has no room for the change
    NoReadPermission,     // the file may not be read
    NoPermission,         // the file or its folder may not be written
    KeptByAttribute,      // the file, or its folder, has an attribute (immutable, append-only) that keeps
                          // anyone from changing it, which only an administrator can clear
    ReadOnlyDisk,         // the disk that holds the file, or is to hold it, is read-only
    Damaged,              // the file is damaged
    NotADatabase,         // the file is not a database of ours
    NewerFormat,          // a newer engine wrote the file in a format this one cannot use
    NotATable,            // a view or an index has the name of a table the program keeps
    UnusableTable,        // the table is of a kind, or has fields, that the program cannot use
    BrokenLink,           // a link stands where the file should be, and what it names is missing
    Moved,                // the open file is no longer at its path: deleted, moved or renamed
    WrittenByOther,       // someone else wrote the open file since the program's own last write
    ChangedDuringWrite,   // someone else wrote, moved or replaced the file while the program wrote it
    JournalOfAnotherFile, // beside the file is the journal of a cut-short write to another file
    UnknownJournal,       // beside the file is another program's journal of a cut-short write
    LogOfAnotherFile,     // beside the file is a write-ahead log that would change it, left for another file
    JournalInTheWay,      // a folder, a link or a special file stands where the engine keeps a file beside it
    LeftWithoutFile,      // a journal, a log or its index stands where a file is to be made, without the file
    DiskFailed,           // the disk failed to read or write the file, or a file beside it
    HeldByAnother,        // another program holds the file, or one beside it, and would not let it go
    WithoutProc,          // the system has no /proc, through which a file beside the file is opened safely
    CannotCreate,         // the file cannot be made (its folder is missing, for one)
    PathTooLong,          // the file's path is longer than the engine opens a file at
    AlreadyExists,        // a file or table of that name exists
    NoSuchTable,          // no table of that name
    NotAdded,             // the file set a new row aside without an error (another program's trigger)
    RefusedByRule,        // a rule of the file (a check of the values, a trigger) refused the new row
    OthersChanged,        // adding the row deleted, changed or added other rows (another program's trigger)
    UnknownOrder,         // adding the row sorted texts in an order that only another program has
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
    {}
    Failure failure() const { return failure_; }
    QString message() const { return message_; }

private:
    Failure failure_;
    QString message_;
};

// The message of an Error for a cause concerning the file at path, with the engine's (or the
// system's) words, when there are any, on a second line. Whether it tells that Kestrova left the
// file as it is, that a start wrote to it as it took back a change that was cut short, or neither,
// is read from the record of what reached the file in the work under way (rule 9 of the write
// marks, Journal.h), and from nothing else: "left as it is" only where nothing reached it.
QString Describe(Failure failure, const QString &path, const QString &words = QString());

// How dates are written into the file: local time, sortable text.
inline constexpr const char *DateFormat = "yyyy-MM-dd HH:mm:ss";

class Connection;
class Cursor;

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
// the rows that existed when it was opened and those it adds itself. Rows are only ever added,
// and Update writes the new row to the file at once.
// A row that Update stored, in the file as the next start reads it, though the disk failed a step
// of the write once the row was there (the journal's last sync, say, or the read back of the file):
// the failure in the engine's and the system's words, and whether the row is on the disk for good,
// so that a power cut now keeps it (a sync went through since of what the failed step left
// unsynced, written again after the failure where a sync that failed covered it).
struct DiskFailedAfterStore
{
    QString words;
    bool lasting = true;
    // The system's error, where it gave one (EROFS: the disk was made read-only).
    int error = 0;
};

// The disk's failure where the close of a file could not put on the disk what a row told as not
// lasting (DiskFailedAfterStore::lasting) still needed (its journal's cleared header, written again
// and synced): a power cut may still take that row. The last such close since this was last asked,
// or nothing.
std::optional<DiskFailedAfterStore> TakeLeftOwedAtClose();

class Recordset
{
public:
    // Made by Database::OpenRecordset, around the cursor that does the work.
    explicit Recordset(std::unique_ptr<Cursor> cursor);
    ~Recordset();
    Recordset(const Recordset &) = delete;
    Recordset &operator=(const Recordset &) = delete;

    // Whether the recordset sees no row, answered without counting the rows.
    bool IsEmpty();
    bool BOF() const;
    bool EOF_() const;

    void MoveFirst();
    void MoveLast();
    void MoveNext();

    void AddNew();
    void Update();
    void CancelUpdate();
    // What the disk failed after the last Update had stored its row; nothing where it failed
    // nothing.
    const std::optional<DiskFailedAfterStore> &DiskFailedAfterUpdate() const;

    // The value of a field of the current row, or of the row being added.
    QVariant Value(const QString &field) const;
    // Sets a field of the row being added; the value is converted to the field's type, and one
    // that the type cannot hold is refused.
    void SetValue(const QString &field, const QVariant &value);

    void Close();
    bool IsOpen() const;

private:
    std::unique_ptr<Cursor> cursor_;
};

class Database
{
public:
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Opens an existing file. With dbOpenExclusive the file is held for this program alone
    // until the database is released. accept, when given, makes the caller's own checks of the
    // file, and refuses it by throwing. Opening changes nothing in the file, but for a file that the
    // engine reads with a write-ahead log, opened exclusively: once every check has passed
    // (accept's and a read of the whole file), the log is written into the file, which is kept
    // with a journal from then on. What a refused start leaves is rule 22 of Log.h.
    static std::shared_ptr<Database> Open(const QString &path, int options,
                                          const std::function<void(Database &)> &accept = {});
    // Makes a new, empty file, marked with ApplicationId, and opens it; refuses when a file of
    // that name exists, also one that appears while it is being made. The file is made whole
    // under a name of its own in the same folder and then linked into place, so no other
    // program ever sees it half made, and nothing at the path is ever replaced or removed.
    // The file keeps no locale: the engine orders texts by their character codes.
    static std::shared_ptr<Database> Create(const QString &path, const QString &locale);

    // How long opening a file that another connection holds locked waits before the file is
    // reported as in use. Returns the time set before.
    static int SetBusyTimeout(int milliseconds);

    TableDef CreateTableDef(const QString &name) const { return TableDef(name); }
    void AppendTableDef(const TableDef &def);
    void DeleteTableDef(const QString &name);
    // Table and field names are matched ignoring the case of ASCII letters, as the engine does.
    bool HasTable(const QString &name);
    // Refuses, as Failure::NotATable, a view or an index that has the name of a table the program
    // would make.
    void RequireNameFree(const QString &table);
    // Whether the program may add its tables to the file: it carries the program's mark, or holds
    // no table yet. A file of another program, with tables of its own, is never given ours.
    bool BelongsToUs();

    // Reads the whole file through, as it is on the disk now, and reports a damaged one as
    // Failure::Damaged.
    void CheckIntegrity();
    // Reads the whole file through as CheckIntegrity does, on a thread of its own, so that a
    // large file is checked while the program goes on. Until the check has ended, every other
    // call on this database or its recordsets waits for it. Does nothing while a check runs, or
    // once a check has given its verdict on the file.
    void StartIntegrityCheck();
    // Reads the whole file through again, as it is on the disk now and not as the engine's cache
    // holds it from earlier reads, on a thread of its own as StartIntegrityCheck does. A finding
    // of damage replaces an earlier check's "ok"; a file already found damaged is not read again.
    void StartIntegrityRecheck();
    // Cuts a check begun with StartIntegrityCheck or StartIntegrityRecheck short, at once, and
    // waits for its thread: a check cut short gives no verdict. Nothing is written to the file.
    void StopIntegrityCheck();
    // Whether the check begun with StartIntegrityCheck has ended (or none was begun): its verdict
    // is then at hand without waiting.
    bool IntegrityCheckEnded() const;
    // Whether the check begun last was asked to stop (StopIntegrityCheck), which another thread
    // may ask while this one waits for the check's thread to end.
    bool IntegrityCheckAskedToStop() const;
    // Waits at most that many milliseconds for a check begun with StartIntegrityCheck or
    // StartIntegrityRecheck to end; whether it has (or none was begun).
    bool AwaitIntegrityCheck(int milliseconds);
    // Reports a damaged file as Failure::Damaged, then and at every later call: waits for the
    // check begun with StartIntegrityCheck, or checks the file now when no check has run to its
    // end yet. A finding of damage on a file that someone else has written since this program's
    // own last write (a backup copied over it while the check read it) says nothing of the file
    // now there, which may have been read half old and half new: such a file is reported as
    // Failure::WrittenByOther instead, and let go as RequireAsLeft lets it go.
    void RequireIntact();
    // Reports as Failure::Moved a file that is no longer at the path it was opened from: deleted,
    // moved or renamed while open, its folder or a folder above it moved, or another file put in
    // its place. What is written then would go into a file the program will not find again. Reports
    // as Failure::WrittenByOther the file at the path written by someone else since this program's
    // own last write (a backup copied over it, the file cut short, a page overwritten): what the
    // engine holds of the file no longer matches it, so the file must be let go and opened anew.
    // The path is looked at every time.
    void RequireAsLeft();
    // Refuses, as Failure::UnusableTable, a table that recordsets cannot work with (a table
    // without row ids, a virtual table) or that lacks one of the fields, or has one that cannot
    // hold values of the field's type, or that takes no row giving only these fields (another
    // field must have a value). Names match ignoring the case of ASCII letters. Writes nothing to
    // the file.
    void RequireFields(const QString &table, const std::vector<Field> &fields);

    std::unique_ptr<Recordset> OpenRecordset(const QString &table, RecordsetType type);

    // Removes what an interrupted Create left beside the file's path (the program was ended while
    // it made the file): a hidden file of the name it gives, that no running program holds, empty
    // or marked as ours with nothing in it yet; or a hidden name of that kind that is a second
    // name of this file (that name alone). Nothing else is touched.
    void RemoveUnfinishedNewFiles();

    // A transaction groups many changes into one write to the disk.
    void BeginTrans();
    void CommitTrans();
    void Rollback();
    bool InTransaction() const;

    // The engine's connection to the file, for code that reads or checks the file with SQL of
    // its own: the analysis counts a period's entries by walking Survey slice by slice with its
    // own statements, which no recordset can do as quickly. Such code uses bound parameters,
    // finishes (resets) its statements before it calls the data layer again, and writes through
    // recordsets only.
    sqlite3 *Handle() const;
    // A failure of the engine met by such code, told as the data layer tells its own: by its
    // cause, with the file's path.
    [[noreturn]] void Raise(const platform::sqlite::Error &error) const;

private:
    explicit Database(std::shared_ptr<Connection> connection);

    // The open file with its caches, shared with every recordset on it.
    std::shared_ptr<Connection> connection_;
};

// The file system's link call (link(2)), by which Database::Create puts a new file into place.
// A test puts a stand-in here to meet a drive without links; an empty call puts the system's own
// back. Returns the call set before.
using LinkCall = std::function<int(const char *existing, const char *added)>;
LinkCall SetLinkCall(LinkCall call);

// The mark that tells our database files from other files.
inline constexpr int ApplicationId = 0x4B535456; // "KSTV"

} // namespace platform::dao
