#include "platform/dao/Internal.h"
#include "platform/dao/Values.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <utility>

#include <unistd.h>

namespace platform::dao {

namespace {

std::atomic<int> BusyTimeout{2000};

// The engine's own handle on the open file, or none.
sqlite3_file *EngineFile(sqlite3 *handle)
{
    sqlite3_file *file = nullptr;
    if (!handle || sqlite3_file_control(handle, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
        !file || !file->pMethods)
        return nullptr;
    return file;
}

// Reads the file's header (its first 100 bytes) through the engine's own handle on the file: a
// handle of our own would, once closed, end the locks the process holds on the file. False when
// the file holds no database header.
bool ReadHeader(sqlite3 *handle, unsigned char (&header)[100])
{
    sqlite3_file *file = EngineFile(handle);
    if (!file || file->pMethods->xRead(file, header, sizeof header, 0) != SQLITE_OK)
        return false;
    return std::memcmp(header, "SQLite format 3", 16) == 0;
}

// Why the file is shorter than the pages it holds, or nothing when it is not: it ends part way
// through a page, or short of the page count its header gives where that count is valid (the
// header's "valid for" number equals its change counter; a file that keeps a write-ahead log may
// hold its newest pages there). The engine reads the missing bytes of such a file as zeros, and
// its checks find nothing wrong, so an entry near the end would read otherwise than stored.
QString CutShort(sqlite3 *handle)
{
    unsigned char header[100] = {};
    sqlite3_file *file = EngineFile(handle);
    sqlite3_int64 size = 0;
    if (!ReadHeader(handle, header) || file->pMethods->xFileSize(file, &size) != SQLITE_OK)
        return {};
    const quint32 stated = qFromBigEndian<quint16>(header + 16);
    const qint64 pageSize = stated == 1 ? 65536 : stated;
    if (pageSize < 512)
        return {};
    if (size % pageSize != 0)
        return QStringLiteral("The file ends part way through a page: it was cut short.");
    const quint32 pages = qFromBigEndian<quint32>(header + 28);
    const bool countValid = qFromBigEndian<quint32>(header + 92) == qFromBigEndian<quint32>(header + 24);
    const bool keepsALog = header[18] == 2 && header[19] == 2;
    if (!keepsALog && countValid && pages > 0 && static_cast<qint64>(pages) * pageSize > size)
        return QStringLiteral("The file holds %1 of the %2 pages it counts: it was cut short.")
            .arg(size / pageSize)
            .arg(pages);
    return {};
}

// Whether the file's header says that a newer version of the engine wrote it, in a format this
// one cannot write or read: a write or read version above 2 (bytes 18 and 19) or a schema format
// above 4 (bytes 44-47).
bool MadeByNewerEngine(sqlite3 *handle)
{
    unsigned char header[100] = {};
    if (!ReadHeader(handle, header))
        return false;
    return header[18] > 2 || header[19] > 2 || qFromBigEndian<quint32>(header + 44) > 4;
}

// Whether the file keeps its changes in a write-ahead log beside it (version bytes 2).
bool KeepsAWriteAheadLog(sqlite3 *handle)
{
    unsigned char header[100] = {};
    return ReadHeader(handle, header) && header[18] == 2 && header[19] == 2;
}

// Whether a field declared with the type can hold the values the program gives a field of the
// wanted type: a moment is given as text, a postcode as a whole number. The file keeps a value
// as its field's declared type makes it: a postcode given to a field declared as text is kept as
// its digits ("800"), one given to a field declared REAL as a number with a fraction (800.0), and
// both read back and are counted as the postcode. A moment given to a field declared as a number
// would be kept as no moment at all. A strict table takes only values of its declared type, or
// what converts to it without loss.
bool Holds(const QString &declared, bool strict, FieldType wanted)
{
    const QString upper = declared.trimmed().toUpper();
    if (strict) {
        if (upper == QLatin1String("ANY"))
            return true;
        if (wanted == dbDate)
            return upper == QLatin1String("TEXT");
        return upper == QLatin1String("INT") || upper == QLatin1String("INTEGER") ||
               upper == QLatin1String("REAL") || upper == QLatin1String("TEXT");
    }
    const FieldType type = TypeOf(declared);
    if (wanted == dbDate)
        return type == dbDate || type == dbUntyped;
    return type != dbDate;
}

// The field of the table that a row giving only the fields listed leaves without the value it
// must have, or nothing. The engine is asked rather than the table's declaration read, since what
// a declaration makes of a key or a default has turns of its own: such a row is added and taken
// back at once, with the file's triggers held off, as they would run another program's rules on
// a row that is never kept. Only a missing value counts here: a check of the values or a unique
// field refuses some rows, not every one, and is told when it does.
QString FieldLeftWithoutValue(sqlite3 *handle, const QString &table, const std::vector<Field> &fields)
{
    QStringList names, marks;
    for (const Field &field : fields) {
        names << sqlite::QuoteName(field.Name);
        marks << QStringLiteral("?");
    }
    int triggers = 1;
    sqlite3_db_config(handle, SQLITE_DBCONFIG_ENABLE_TRIGGER, -1, &triggers);
    sqlite3_db_config(handle, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    const auto restore = qScopeGuard([&] {
        if (!sqlite3_get_autocommit(handle))
            sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_db_config(handle, SQLITE_DBCONFIG_ENABLE_TRIGGER, triggers, nullptr);
    });
    QString unfilled;
    try {
        // Taken back whole, the transaction writes nothing to the file, not even its change
        // counter.
        sqlite::Exec(handle, "BEGIN");
        sqlite::Statement insert(handle,
                                 QStringLiteral("INSERT OR ABORT INTO %1 (%2) VALUES (%3)")
                                     .arg(sqlite::QuoteName(table), names.join(", "), marks.join(", ")));
        for (std::size_t i = 0; i < fields.size(); ++i)
            insert.Bind(static_cast<int>(i) + 1, fields[i].Type == dbDate
                                                     ? QVariant(QStringLiteral("2000-01-01 00:00:00"))
                                                     : QVariant(0));
        insert.Run();
    } catch (const sqlite::Error &error) {
        // "NOT NULL constraint failed: Survey.Till", the field's name as the table declares it.
        if (error.code() == SQLITE_CONSTRAINT_NOTNULL) {
            const QString message = error.message();
            const QString marker = QStringLiteral(": %1.").arg(table);
            const qsizetype at = message.indexOf(marker, 0, Qt::CaseInsensitive);
            unfilled = at < 0 ? message.section(QStringLiteral(": "), 1) : message.mid(at + marker.size());
        }
    }
    return unfilled;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Connection

Connection::Connection(sqlite3 *db, const QString &path) : db_(db), path_(path), statements_(db) {}

Connection::~Connection()
{
    // A check still reading the file is cut short: its verdict is no longer wanted.
    StopCheck();
    statements_.Clear();
    // Nothing can be done about a close that fails at release: every change was committed or
    // taken back before, and close_v2 finishes the closing once the last statement is gone.
    sqlite3_close_v2(db_);
}

void Connection::Closed()
{
    db_ = nullptr;
}

bool Connection::InTransaction() const
{
    return !sqlite3_get_autocommit(db_);
}

void Connection::Fail(const sqlite::Error &error) const
{
    Rethrow(error, path_);
}

void Connection::SchemaChanged()
{
    statements_.Clear();
}

void Connection::TransactionEnded()
{
    ++takenBack_;
    for (const auto &version : std::as_const(versions_))
        ++*version;
    SchemaChanged();
}

std::shared_ptr<quint64> Connection::Version(const QString &table)
{
    std::shared_ptr<quint64> &version = versions_[NameKey(table)];
    if (!version)
        version = std::make_shared<quint64>(1);
    return version;
}

void Connection::RegisterWalk(Cursor *cursor)
{
    walking_.push_back(cursor);
}

void Connection::UnregisterWalk(Cursor *cursor)
{
    std::erase(walking_, cursor);
}

void Connection::StopWalks()
{
    while (!walking_.empty())
        walking_.back()->StopWalking();
}

// ---------------------------------------------------------------------------------------------
// Database

Database::Database(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {}

Database::~Database() = default;

int Database::SetBusyTimeout(int milliseconds)
{
    return BusyTimeout.exchange(milliseconds);
}

void Database::Raise(const sqlite::Error &error) const
{
    connection_->Fail(error);
}

sqlite3 *Database::Handle() const
{
    connection_->AwaitCheck();
    return connection_->Handle();
}

std::shared_ptr<Database> Database::Open(const QString &path, int options)
{
    const QFileInfo info(path);
    if (info.isDir())
        throw Error(Failure::FolderInTheWay, Describe(Failure::FolderInTheWay, path));
    // A link whose file is missing is not a file to make anew: a new file would not go where
    // the link points, and the survey the link named may be on a drive that is not there now.
    if (info.isSymLink() && !info.exists())
        throw Error(Failure::BrokenLink,
                    Describe(Failure::BrokenLink, path,
                             QStringLiteral("The link points to %1.")
                                 .arg(QDir::toNativeSeparators(QFile::symLinkTarget(path)))));
    if (!info.exists())
        throw Error(Failure::FileNotFound, Describe(Failure::FileNotFound, path));
    // Only a regular file is opened: opening a pipe would wait for another program to write into
    // it, and a device or a socket holds no database.
    if (!info.isFile())
        throw Error(Failure::NotARegularFile, Describe(Failure::NotARegularFile, path));
    // An empty file would be taken by the engine as a new database: it is a file whose contents
    // are gone, not a survey to begin.
    if (info.size() == 0)
        throw Error(Failure::Damaged, Describe(Failure::Damaged, path, QStringLiteral("The file is empty.")));
    const QByteArray name = QFile::encodeName(path);
    if (::access(name.constData(), R_OK) != 0) {
        if (errno != EACCES)
            throw FromSystem(errno, path);
        throw Error(Failure::NoReadPermission,
                    Describe(Failure::NoReadPermission, path, QString::fromLocal8Bit(std::strerror(errno))));
    }
    // The engine keeps a journal beside the file for every change, so the folder must take new
    // files as well.
    if (::access(name.constData(), W_OK) != 0 ||
        ::access(QFile::encodeName(info.absolutePath()).constData(), W_OK | X_OK) != 0)
        throw FromSystem(errno, path);

    sqlite3 *handle = nullptr;
    const int rc =
        sqlite3_open_v2(name.constData(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    auto connection = std::make_shared<Connection>(handle, path);
    const bool exclusive = options & dbOpenExclusive;
    try {
        sqlite::Check(handle, rc);
        sqlite::Check(handle, sqlite3_extended_result_codes(handle, 1));
        sqlite::Check(handle, sqlite3_busy_timeout(handle, BusyTimeout));
        sqlite::Exec(handle, "PRAGMA synchronous=FULL");
        // The write lock is taken before anything is read. A copy that read first would hold its
        // read lock while it waits for the write lock, and two copies starting together would
        // each wait for the other until both gave up. Taken in the normal locking mode, the copy
        // that loses gives its read lock back between tries; once the lock is held, the
        // exclusive mode keeps it until the file is closed. A transaction that changes nothing
        // writes nothing.
        if (exclusive) {
            // A file that keeps a write-ahead log lets other programs read while one writes, so
            // the write lock alone would not keep them out. In the exclusive mode, set before
            // the file is first read, the engine holds the file itself for this program, and a
            // program still reading it is told at once as holding it.
            if (KeepsAWriteAheadLog(handle))
                sqlite::Exec(handle, "PRAGMA locking_mode=EXCLUSIVE");
            sqlite::Exec(handle, "BEGIN EXCLUSIVE");
            sqlite::Exec(handle, "PRAGMA locking_mode=EXCLUSIVE");
            sqlite::Exec(handle, "COMMIT");
            connection->HoldAlone();
        }
        // The engine reads the file's header and schema now, rather than at the first use of a
        // table: a file it can read but not write (newer than it, for one) becomes read-only.
        sqlite::Statement(handle, QStringLiteral("SELECT 1 FROM sqlite_master LIMIT 1")).Step();
        const QString cut = CutShort(handle);
        if (!cut.isEmpty())
            throw Error(Failure::Damaged, Describe(Failure::Damaged, path, cut));
        connection->RecordPlace();
        if (sqlite3_db_readonly(handle, "main") == 1) {
            const Failure failure = MadeByNewerEngine(handle) ? Failure::NewerFormat : Failure::NoPermission;
            throw Error(failure, Describe(failure, path));
        }
        sqlite::Statement id(handle, QStringLiteral("PRAGMA application_id"));
        const qint64 appId = id.Step() ? id.Int64(0) : 0;
        id.Reset();
        if (appId != 0 && appId != ApplicationId)
            throw Error(Failure::NotADatabase,
                        Describe(Failure::NotADatabase, path,
                                 QStringLiteral("The file belongs to another program.")));
    } catch (const sqlite::Error &error) {
        // A file in a newer format is told as one, whatever the engine made of it: it calls a
        // file it cannot read no database, and a schema it does not know unsupported.
        if (MadeByNewerEngine(handle))
            throw Error(Failure::NewerFormat, Describe(Failure::NewerFormat, path));
        // The engine calls a file shorter than its header's page count malformed: it is told as
        // cut short.
        if (const QString cut = CutShort(handle); (error.code() & 0xff) == SQLITE_CORRUPT && !cut.isEmpty())
            throw Error(Failure::Damaged, Describe(Failure::Damaged, path, cut));
        Rethrow(error, path);
    }
    return std::shared_ptr<Database>(new Database(std::move(connection)));
}

std::shared_ptr<Database> Database::Create(const QString &path, const QString &)
{
    // The file is marked as ours before it takes its name: no other program ever sees it
    // unmarked.
    MakeNewFile(path, [&path](const QByteArray &made) {
        sqlite3 *handle = nullptr;
        const int rc =
            sqlite3_open_v2(made.constData(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        // Closes the file when it cannot be marked; once it is closed, there is nothing left to close.
        Connection scratch(handle, path);
        try {
            sqlite::Check(handle, rc);
            sqlite::Check(handle, sqlite3_extended_result_codes(handle, 1));
            sqlite::Exec(handle, "PRAGMA synchronous=FULL");
            sqlite::Exec(handle, QStringLiteral("PRAGMA application_id=%1").arg(ApplicationId).toUtf8());
        } catch (const sqlite::Error &error) {
            Rethrow(error, path);
        }
        if (sqlite3_close(handle) != SQLITE_OK)
            throw Error(Failure::Engine,
                        Describe(Failure::Engine, path, QString::fromUtf8(sqlite3_errmsg(handle))));
        scratch.Closed();
    });
    return Open(path, dbOpenShared);
}

void Database::RequireNameFree(const QString &table)
{
    connection_->AwaitCheck();
    try {
        sqlite::Statement other(
            connection_->Handle(),
            QStringLiteral("SELECT type FROM sqlite_master WHERE type IN ('view', 'index') "
                           "AND name = ? COLLATE NOCASE"));
        if (other.Bind(1, table).Step()) {
            const QString kind = other.Value(0).toString() == QLatin1String("view")
                                     ? QStringLiteral("a view")
                                     : QStringLiteral("an index");
            throw Error(Failure::NotATable,
                        Describe(Failure::NotATable, connection_->Path(),
                                 QStringLiteral("%1 is %2, not a table.").arg(table, kind)));
        }
    } catch (const sqlite::Error &error) {
        connection_->Fail(error);
    }
}

bool Database::BelongsToUs()
{
    connection_->AwaitCheck();
    try {
        sqlite::Statement id(connection_->Handle(), QStringLiteral("PRAGMA application_id"));
        if (id.Step() && id.Int64(0) == ApplicationId)
            return true;
        id.Reset();
        sqlite::Statement tables(
            connection_->Handle(),
            QStringLiteral("SELECT EXISTS (SELECT 1 FROM sqlite_master WHERE type = 'table')"));
        return Scalar(tables) == 0;
    } catch (const sqlite::Error &error) {
        connection_->Fail(error);
    }
}

bool Database::HasTable(const QString &name)
{
    connection_->AwaitCheck();
    // In a file held alone, a table whose fields were read is there until this connection makes
    // or drops a table, which forgets what was read.
    if (connection_->HeldAlone() && connection_->Statements().Knows(name))
        return true;
    try {
        const auto query = connection_->Statements().Prepared(
            QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE"));
        return Scalar(query->Bind(1, name)) == 1;
    } catch (const sqlite::Error &error) {
        connection_->Fail(error);
    }
}

void Database::RequireFields(const QString &table, const std::vector<Field> &fields)
{
    connection_->AwaitCheck();
    const auto refuse = [&](const QString &why) {
        return Error(Failure::UnusableTable, Describe(Failure::UnusableTable, connection_->Path(), why));
    };
    try {
        sqlite::Statement kind(connection_->Handle(),
                               QStringLiteral("SELECT type, wr, strict FROM pragma_table_list "
                                              "WHERE schema = 'main' AND name = ? COLLATE NOCASE"));
        if (!kind.Bind(1, table).Step())
            throw Error(Failure::NoSuchTable, QStringLiteral("There is no table %1.").arg(table));
        const QString type = kind.Value(0).toString();
        const bool withoutRowIds = kind.Int64(1) != 0, strict = kind.Int64(2) != 0;
        kind.Reset();
        // The recordsets find their rows by row id.
        if (type == QLatin1String("virtual"))
            throw refuse(QStringLiteral("%1 is a virtual table, a kind of table that Kestrova cannot use.")
                             .arg(table));
        if (type != QLatin1String("table"))
            throw refuse(QStringLiteral("%1 is not a table that Kestrova can use.").arg(table));
        if (withoutRowIds)
            throw refuse(
                QStringLiteral("%1 is a table without row ids, a kind of table that Kestrova cannot use.")
                    .arg(table));

        sqlite::Statement columns(connection_->Handle(),
                                  QStringLiteral("SELECT name, type, hidden, \"notnull\" OR pk > 0 "
                                                 "FROM pragma_table_xinfo(?)"));
        columns.Bind(1, table);
        struct Column
        {
            QString name;
            QString type;
            bool computed;
            // Declared to take no row without a value, or part of a key: whether it does is the
            // engine's to say.
            bool bound;
        };
        QHash<QString, Column> found;
        while (columns.Step())
            found.insert(NameKey(columns.Value(0).toString()),
                         Column{columns.Value(0).toString(), columns.Value(1).toString(),
                                columns.Int64(2) != 0, columns.Int64(3) != 0});
        columns.Reset();
        for (const Field &field : fields) {
            const auto column = found.constFind(NameKey(field.Name));
            if (column == found.cend())
                throw refuse(QStringLiteral("%1 has no field %2.").arg(table, field.Name));
            if (column->computed)
                throw refuse(QStringLiteral(
                                 "The field %2 of %1 is worked out by the file, so Kestrova cannot fill it.")
                                 .arg(table, field.Name));
            if (!Holds(column->type, strict, field.Type))
                throw refuse(QStringLiteral("The field %2 of %1 is declared %3, so it cannot hold %4.")
                                 .arg(table, field.Name, column->type.trimmed(),
                                      field.Type == dbDate ? QStringLiteral("a date and time")
                                                           : QStringLiteral("a whole number")));
        }
        // Every entry would be refused by a field that must have a value the program never gives.
        // Only a field declared not to go without a value, or part of a key, can be one: where
        // the program fills every such field (its own tables have none), the engine is not asked.
        const bool mayNeedValue = std::any_of(found.cbegin(), found.cend(), [&](const Column &column) {
            return column.bound && !column.computed &&
                   std::none_of(fields.begin(), fields.end(), [&](const Field &field) {
                       return NameKey(field.Name) == NameKey(column.name);
                   });
        });
        const QString unfilled =
            mayNeedValue ? FieldLeftWithoutValue(connection_->Handle(), table, fields) : QString();
        if (!unfilled.isEmpty())
            throw refuse(QStringLiteral("The field %2 of %1 must have a value in every row, and Kestrova "
                                        "has none to give it.")
                             .arg(table, unfilled));
    } catch (const sqlite::Error &error) {
        connection_->Fail(error);
    }
}

void Database::AppendTableDef(const TableDef &def)
{
    connection_->AwaitCheck();
    if (HasTable(def.Name()))
        throw Error(Failure::AlreadyExists, QStringLiteral("The table %1 exists already.").arg(def.Name()));
    // A view or an index of another program that has the table's name is told as such, before
    // anything is written.
    RequireNameFree(def.Name());
    connection_->StopWalks();
    connection_->RequireAsLeft();
    const OwnWrite write(*connection_);
    QStringList columns;
    for (const Field &field : def.Fields())
        columns << sqlite::QuoteName(field.Name) + ' ' + TypeName(field.Type);
    try {
        sqlite::Statement(
            connection_->Handle(),
            QStringLiteral("CREATE TABLE %1 (%2)").arg(sqlite::QuoteName(def.Name()), columns.join(", ")))
            .Run();
    } catch (const sqlite::Error &error) {
        connection_->SchemaChanged();
        connection_->Fail(error);
    }
    connection_->SchemaChanged();
}

void Database::DeleteTableDef(const QString &name)
{
    connection_->AwaitCheck();
    if (!HasTable(name))
        throw Error(Failure::NoSuchTable, QStringLiteral("There is no table %1.").arg(name));
    ++*connection_->Version(name);
    // Statements still open would keep the table from being dropped.
    connection_->StopWalks();
    connection_->SchemaChanged();
    connection_->RequireAsLeft();
    const OwnWrite write(*connection_);
    try {
        sqlite::Statement(connection_->Handle(), QStringLiteral("DROP TABLE %1").arg(sqlite::QuoteName(name)))
            .Run();
    } catch (const sqlite::Error &error) {
        connection_->Fail(error);
    }
}

std::unique_ptr<Recordset> Database::OpenRecordset(const QString &table, RecordsetType)
{
    connection_->AwaitCheck();
    if (!HasTable(table))
        throw Error(Failure::NoSuchTable, QStringLiteral("There is no table %1.").arg(table));
    return std::make_unique<Recordset>(std::make_unique<Cursor>(connection_, table));
}

void Database::BeginTrans()
{
    connection_->AwaitCheck();
    connection_->RequireAsLeft();
    try {
        sqlite::Exec(connection_->Handle(), "BEGIN");
    } catch (const sqlite::Error &error) {
        connection_->Fail(error);
    }
}

void Database::CommitTrans()
{
    connection_->AwaitCheck();
    const OwnWrite write(*connection_);
    try {
        sqlite::Exec(connection_->Handle(), "COMMIT");
    } catch (const sqlite::Error &error) {
        // A commit the engine has given up on took the transaction back with it.
        if (!InTransaction())
            connection_->TransactionEnded();
        connection_->Fail(error);
    }
}

void Database::Rollback()
{
    connection_->AwaitCheck();
    connection_->StopWalks();
    const OwnWrite write(*connection_);
    // The engine may already have taken the transaction back on a failure of its own; what the
    // recordsets rest on is made anew all the same.
    int rc = SQLITE_OK;
    if (InTransaction())
        rc = sqlite3_exec(connection_->Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    connection_->TransactionEnded();
    if (rc != SQLITE_OK)
        connection_->Fail(sqlite::Error(rc, QString::fromUtf8(sqlite3_errmsg(connection_->Handle()))));
}

bool Database::InTransaction() const
{
    return connection_->InTransaction();
}

} // namespace platform::dao
