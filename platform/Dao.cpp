#include "platform/Dao.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <limits>

#include <fcntl.h>
#include <unistd.h>

namespace platform::dao {

namespace {

const char *TypeName(FieldType type)
{
    switch (type) {
    case dbInteger:
        return "SMALLINT";
    case dbLong:
        return "INTEGER";
    case dbDate:
        return "DATETIME";
    default:
        return "";
    }
}

// The field type of a column as another tool may have declared it; the names this program
// declares come first.
FieldType TypeOf(const QString &declared)
{
    const QString upper = declared.trimmed().toUpper();
    if (upper == "SMALLINT")
        return dbInteger;
    if (upper == "INTEGER")
        return dbLong;
    if (upper == "DATETIME")
        return dbDate;
    if (upper.contains(QLatin1String("DATE")) || upper.contains(QLatin1String("TIME")))
        return dbDate;
    if (upper.contains(QLatin1String("INT")))
        return dbLong;
    return dbUntyped;
}

// Names of tables and fields as the engine compares them: ASCII letters in either case match.
QString Key(const QString &name)
{
    QString key = name;
    for (QChar &c : key)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    return key;
}

std::atomic<int> BusyTimeout{2000};

// The engine's failure as the reason the program reports, for the file at path.
Error FromEngine(const sqlite::Error &error, const QString &path)
{
    const QString words = error.message();
    switch (error.code() & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return Error(Failure::InUse, Describe(Failure::InUse, path, words));
    case SQLITE_FULL:
        return Error(Failure::DiskFull, Describe(Failure::DiskFull, path, words));
    case SQLITE_CORRUPT:
        return Error(Failure::Damaged, Describe(Failure::Damaged, path, words));
    case SQLITE_NOTADB:
        return Error(Failure::NotADatabase, Describe(Failure::NotADatabase, path, words));
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return Error(Failure::NoPermission, Describe(Failure::NoPermission, path, words));
    case SQLITE_CANTOPEN:
        // The file, or the journal beside it, could not be opened: for a file that is there,
        // that is the permission of the file or of its folder.
        if (QFileInfo::exists(path))
            return Error(Failure::NoPermission, Describe(Failure::NoPermission, path, words));
        return Error(Failure::CannotCreate, Describe(Failure::CannotCreate, path, words));
    default:
        return Error(Failure::Engine, Describe(Failure::Engine, path, words));
    }
}

[[noreturn]] void Rethrow(const sqlite::Error &error, const QString &path)
{
    throw FromEngine(error, path);
}

// A failed system call on the file at path (or on a file made beside it), by its errno.
Error FromSystem(int number, const QString &path)
{
    const QString words = QString::fromLocal8Bit(std::strerror(number));
    switch (number) {
    case ENOSPC:
    case EDQUOT:
        return Error(Failure::DiskFull, Describe(Failure::DiskFull, path, words));
    case EACCES:
    case EPERM:
    case EROFS:
        return Error(Failure::NoPermission, Describe(Failure::NoPermission, path, words));
    case EISDIR:
        return Error(Failure::FolderInTheWay, Describe(Failure::FolderInTheWay, path, words));
    case EEXIST:
        return Error(Failure::AlreadyExists, Describe(Failure::AlreadyExists, path, words));
    default:
        return Error(Failure::CannotCreate, Describe(Failure::CannotCreate, path, words));
    }
}

template <typename Int>
std::optional<qint64> WholeNumber(const QVariant &value)
{
    bool ok = false;
    qint64 number = 0;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UInt:
        number = value.toLongLong(&ok);
        break;
    default:
        number = value.toString().trimmed().toLongLong(&ok, 10);
    }
    if (!ok || number < std::numeric_limits<Int>::min() || number > std::numeric_limits<Int>::max())
        return std::nullopt;
    return number;
}

// The text of a moment as the file keeps it ("2026-12-12 09:30:15").
QString StoredText(const QDateTime &moment)
{
    const QDate date = moment.date();
    const QTime time = moment.time();
    if (date.year() < 1 || date.year() > 9999)
        return moment.toString(DateFormat);
    char16_t text[19];
    const auto put = [&text](int at, int value, int digits) {
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            text[at + i] = static_cast<char16_t>(u'0' + value % 10);
    };
    put(0, date.year(), 4);
    text[4] = u'-';
    put(5, date.month(), 2);
    text[7] = u'-';
    put(8, date.day(), 2);
    text[10] = u' ';
    put(11, time.hour(), 2);
    text[13] = u':';
    put(14, time.minute(), 2);
    text[16] = u':';
    put(17, time.second(), 2);
    return QString(reinterpret_cast<const QChar *>(text), 19);
}

// The parts of a text in DateFormat's layout that make a valid date and time: year, month, day,
// hour, minute, second. Walking a table reads one date per row, and the general parser costs
// several microseconds a date, so the fixed layout is read digit by digit.
std::optional<std::array<int, 6>> StoredDateParts(const QString &text)
{
    if (text.size() != 19)
        return std::nullopt;
    const QChar *c = text.constData();
    if (c[4] != u'-' || c[7] != u'-' || c[10] != u' ' || c[13] != u':' || c[16] != u':')
        return std::nullopt;
    bool digits = true;
    const auto number = [c, &digits](int at, int width) {
        int value = 0;
        for (int i = at; i < at + width; ++i) {
            const char16_t u = c[i].unicode();
            digits = digits && u >= u'0' && u <= u'9';
            value = value * 10 + (u - u'0');
        }
        return value;
    };
    const std::array<int, 6> parts{number(0, 4), number(5, 2), number(8, 2), number(11, 2), number(14, 2), number(17, 2)};
    if (!digits || !QDate::isValid(parts[0], parts[1], parts[2]) || !QTime::isValid(parts[3], parts[4], parts[5]))
        return std::nullopt;
    return parts;
}

QDateTime StoredDate(const QString &text)
{
    if (const auto parts = StoredDateParts(text)) {
        const auto &[year, month, day, hour, minute, second] = *parts;
        const QDateTime moment(QDate(year, month, day), QTime(hour, minute, second));
        if (moment.isValid())
            return moment;
    }
    return QDateTime::fromString(text, DateFormat);
}

QVariant Convert(const QVariant &value, FieldType type, const QString &field)
{
    if (!value.isValid() || value.isNull())
        return {};
    const auto refuse = [&] {
        return Error(Failure::ConversionError,
                     QStringLiteral("The value \"%1\" does not fit the field %2.").arg(value.toString(), field));
    };
    switch (type) {
    case dbInteger:
        if (auto number = WholeNumber<qint16>(value))
            return *number;
        throw refuse();
    case dbLong:
        if (auto number = WholeNumber<qint32>(value))
            return *number;
        throw refuse();
    case dbDate: {
        QDateTime moment;
        if (value.typeId() == QMetaType::QDateTime)
            moment = value.toDateTime();
        else if (value.typeId() == QMetaType::QDate)
            moment = value.toDate().startOfDay();
        else
            moment = StoredDate(value.toString());
        if (!moment.isValid())
            throw refuse();
        return StoredText(moment);
    }
    default:
        // A moment is written as the same text whatever type the field was declared with, so
        // that it reads back, and sorts, as one.
        if (value.typeId() == QMetaType::QDateTime)
            return StoredText(value.toDateTime());
        if (value.typeId() == QMetaType::QDate)
            return StoredText(value.toDate().startOfDay());
        return value;
    }
}

// How many rows reached by position a recordset keeps.
constexpr std::size_t MaxRemembered = 1 << 16;

QVariant FromStored(const QVariant &stored, FieldType type)
{
    if (stored.isNull())
        return {};
    switch (type) {
    case dbInteger:
    case dbLong:
        return stored.toInt();
    case dbDate:
        return StoredDate(stored.toString());
    default:
        return stored;
    }
}

// Steps a statement that gives one whole number (NULL counts as 0) and resets it.
qint64 Scalar(sqlite::Statement &query)
{
    const qint64 value = query.Step() ? query.Int64(0) : 0;
    query.Reset();
    return value;
}

// Makes the link just made in a folder durable.
void SyncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return; // some file systems open no folders; the link is then as durable as they make it
    // A folder that cannot be synced leaves the link to the system's own schedule, as on file
    // systems that sync no folders; the file itself is already on the disk.
    ::fsync(fd);
    ::close(fd);
}

} // namespace

QString Describe(Failure failure, const QString &path, const QString &words)
{
    const QString file = QDir::toNativeSeparators(path);
    QString text;
    switch (failure) {
    case Failure::FileNotFound:
        text = QStringLiteral("%1 does not exist.").arg(file);
        break;
    case Failure::FolderInTheWay:
        text = QStringLiteral("%1 is a folder, so the database file cannot be kept there. "
                              "Move or rename that folder.")
                   .arg(file);
        break;
    case Failure::InUse:
        text = QStringLiteral("%1 is in use by another program or another copy of Kestrova. "
                              "Close it and try again.")
                   .arg(file);
        break;
    case Failure::DiskFull:
        text = QStringLiteral("The disk that holds %1 is full. Make room on it and try again.").arg(file);
        break;
    case Failure::NoPermission:
        text = QStringLiteral("Kestrova has no permission to write %1 or its folder. "
                              "Ask for write permission on both.")
                   .arg(file);
        break;
    case Failure::Damaged:
        text = QStringLiteral("%1 is damaged. Kestrova has left it as it is: keep a copy for "
                              "repair, and move it away to begin a new survey.")
                   .arg(file);
        break;
    case Failure::NotADatabase:
        text = QStringLiteral("%1 is not a survey database of Kestrova (it belongs to another "
                              "program, or it is damaged). Kestrova has left it as it is.")
                   .arg(file);
        break;
    case Failure::CannotCreate:
        text = QStringLiteral("%1 cannot be created: its folder is missing or cannot hold it.").arg(file);
        break;
    case Failure::AlreadyExists:
        text = QStringLiteral("%1 exists already.").arg(file);
        break;
    default:
        text = QStringLiteral("Kestrova could not use %1.").arg(file);
        break;
    }
    if (!words.isEmpty())
        text += '\n' + words;
    return text;
}

// ---------------------------------------------------------------------------------------------
// Database

Database::Database(sqlite3 *db, const QString &path) : db_(db), path_(path)
{
}

Database::~Database()
{
    statements_.clear();
    tables_.clear();
    // Nothing can be done about a close that fails at release: every change was committed or
    // taken back before, and close_v2 finishes the closing once the last statement is gone.
    sqlite3_close_v2(db_);
}

void Database::SetBusyTimeout(int milliseconds)
{
    BusyTimeout = milliseconds;
}

void Database::Fail(const sqlite::Error &error) const
{
    Rethrow(error, path_);
}

std::shared_ptr<Database> Database::Open(const QString &path, int options)
{
    const QFileInfo info(path);
    if (info.isDir())
        throw Error(Failure::FolderInTheWay, Describe(Failure::FolderInTheWay, path));
    if (!info.exists())
        throw Error(Failure::FileNotFound, Describe(Failure::FileNotFound, path));
    // An empty file would be taken by the engine as a new database: it is a file whose contents
    // are gone, not a survey to begin.
    if (info.size() == 0)
        throw Error(Failure::Damaged, Describe(Failure::Damaged, path, QStringLiteral("The file is empty.")));
    const QByteArray name = QFile::encodeName(path);
    // The engine keeps a journal beside the file for every change, so the folder must take new
    // files as well.
    if (::access(name.constData(), R_OK | W_OK) != 0 ||
        ::access(QFile::encodeName(info.absolutePath()).constData(), W_OK | X_OK) != 0)
        throw FromSystem(errno, path);

    sqlite3 *handle = nullptr;
    const int rc = sqlite3_open_v2(name.constData(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    std::shared_ptr<Database> db(new Database(handle, path));
    const bool exclusive = options & dbOpenExclusive;
    try {
        sqlite::Check(handle, rc);
        sqlite::Check(handle, sqlite3_extended_result_codes(handle, 1));
        if (sqlite3_db_readonly(handle, "main") == 1)
            throw Error(Failure::NoPermission, Describe(Failure::NoPermission, path));
        sqlite::Check(handle, sqlite3_busy_timeout(handle, BusyTimeout));
        sqlite::Exec(handle, "PRAGMA synchronous=FULL");
        // The write lock is taken before anything is read. A copy that read first would hold its
        // read lock while it waits for the write lock, and two copies starting together would
        // each wait for the other until both gave up. Taken in the normal locking mode, the copy
        // that loses gives its read lock back between tries; once the lock is held, the
        // exclusive mode keeps it until the file is closed. A transaction that changes nothing
        // writes nothing.
        if (exclusive) {
            sqlite::Exec(handle, "BEGIN EXCLUSIVE");
            sqlite::Exec(handle, "PRAGMA locking_mode=EXCLUSIVE");
            sqlite::Exec(handle, "COMMIT");
        }
        sqlite::Statement id(handle, QStringLiteral("PRAGMA application_id"));
        const qint64 appId = id.Step() ? id.Int64(0) : 0;
        id.Reset();
        if (appId != 0 && appId != ApplicationId)
            throw Error(Failure::NotADatabase,
                        Describe(Failure::NotADatabase, path, QStringLiteral("The file belongs to another program.")));
        // What earlier versions of the program kept in its own files beside the tables; it
        // stays until the program first writes to the file, so that a start alone changes
        // nothing.
        if (appId == ApplicationId) {
            sqlite::Statement leftovers(handle, QStringLiteral(
                "SELECT type, name FROM sqlite_master WHERE (type = 'table' AND name IN "
                "('DatabaseProperties', 'TableRowCounts')) OR (type = 'trigger' AND substr(name, 1, 15) = "
                "'TableRowCounts ')"));
            while (leftovers.Step())
                (leftovers.Value(0).toString() == QLatin1String("trigger") ? db->leftoverTriggers_
                                                                            : db->leftoverTables_)
                    << leftovers.Value(1).toString();
        }
    } catch (const sqlite::Error &error) {
        Rethrow(error, path);
    }
    return db;
}

std::shared_ptr<Database> Database::Create(const QString &path, const QString &)
{
    const QFileInfo info(path);
    if (info.isDir())
        throw Error(Failure::FolderInTheWay, Describe(Failure::FolderInTheWay, path));
    if (info.exists() || info.isSymLink())
        throw Error(Failure::AlreadyExists, Describe(Failure::AlreadyExists, path));

    // The new file is made whole under a name of its own beside the path.
    QByteArray made = QFile::encodeName(QDir(info.absolutePath()).filePath(QStringLiteral(".%1-XXXXXX").arg(info.fileName())));
    const int fd = ::mkstemp(made.data());
    if (fd < 0)
        throw FromSystem(errno, path);
    const auto removeMade = [&made] {
        // Only the name this call made is removed; a failure leaves a stray hidden file beside
        // the survey, which harms nothing.
        ::unlink(made.constData());
    };
    if (::close(fd) != 0) {
        const int number = errno;
        removeMade();
        throw FromSystem(number, path);
    }
    {
        sqlite3 *handle = nullptr;
        const int rc = sqlite3_open_v2(made.constData(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        Database scratch(handle, path);
        try {
            sqlite::Check(handle, rc);
            sqlite::Check(handle, sqlite3_extended_result_codes(handle, 1));
            sqlite::Exec(handle, "PRAGMA synchronous=FULL");
            sqlite::Exec(handle, QStringLiteral("PRAGMA application_id=%1").arg(ApplicationId).toUtf8());
        } catch (const sqlite::Error &error) {
            removeMade();
            Rethrow(error, path);
        }
        if (sqlite3_close(handle) != SQLITE_OK) {
            const Error error(Failure::Engine, Describe(Failure::Engine, path, QString::fromUtf8(sqlite3_errmsg(handle))));
            removeMade();
            throw error;
        }
        scratch.db_ = nullptr;
    }
    // Linking never replaces: when another program made the path meanwhile, its file stays.
    if (::link(made.constData(), QFile::encodeName(path).constData()) != 0) {
        const int number = errno;
        removeMade();
        throw FromSystem(number, path);
    }
    removeMade();
    SyncFolder(info.absolutePath());
    return Open(path, dbOpenShared);
}

bool Database::HasTable(const QString &name)
{
    try {
        const auto query = Prepared(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE"));
        return Scalar(query->Bind(1, name)) == 1;
    } catch (const sqlite::Error &error) {
        Fail(error);
    }
}

void Database::CheckIntegrity()
{
    try {
        WritePending();
        sqlite::Statement check(db_, QStringLiteral("PRAGMA quick_check(1)"));
        const QString result = check.Step() ? check.Value(0).toString() : QString();
        check.Reset();
        if (result != QLatin1String("ok"))
            throw Error(Failure::Damaged, Describe(Failure::Damaged, path_, result));
    } catch (const sqlite::Error &error) {
        Fail(error);
    }
}

std::shared_ptr<sqlite::Statement> Database::Prepared(const QString &sql)
{
    const auto found = statements_.constFind(sql);
    if (found != statements_.constEnd())
        return *found;
    auto statement = std::make_shared<sqlite::Statement>(db_, sql);
    statements_.insert(sql, statement);
    return statement;
}

const Database::TableInfo &Database::Info(const QString &table)
{
    const QString key = Key(table);
    const auto found = tables_.constFind(key);
    if (found != tables_.constEnd())
        return *found;
    TableInfo info;
    sqlite::Statement query(db_, QStringLiteral("PRAGMA table_info(%1)").arg(sqlite::QuoteName(table)));
    while (query.Step()) {
        info.fields << query.Value(1).toString();
        info.types.push_back(TypeOf(query.Value(2).toString()));
    }
    info.statements = std::make_shared<TableStatements>(db_, table, info.fields);
    return *tables_.insert(key, info);
}

void Database::StopWalks()
{
    while (!walking_.empty())
        walking_.back()->StopWalking();
}

void Database::SchemaChanged()
{
    tables_.clear();
    statements_.clear();
}

void Database::TransactionEnded()
{
    // Changes kept by recordsets belong to the transaction and go with it; whatever the
    // recordsets remember of any table is read anew.
    for (Recordset *recordset : pending_)
        recordset->pending_.clear();
    pending_.clear();
    for (const auto &version : std::as_const(versions_))
        ++*version;
    SchemaChanged();
}

void Database::Atomically(const std::function<void()> &work)
{
    const bool inner = InTransaction();
    try {
        sqlite::Exec(db_, "SAVEPOINT kestrova");
        work();
        sqlite::Exec(db_, "RELEASE kestrova");
        return;
    } catch (...) {
        // On some failures (a full disk, for one) the engine has already taken back the whole
        // transaction, and there is no savepoint left to go back to.
        if (InTransaction()) {
            const bool undone = sqlite3_exec(db_, "ROLLBACK TO kestrova", nullptr, nullptr, nullptr) == SQLITE_OK &&
                                sqlite3_exec(db_, "RELEASE kestrova", nullptr, nullptr, nullptr) == SQLITE_OK;
            if (!undone) {
                // The stretch cannot be taken back alone: the whole transaction goes, so that
                // no part of the stretch can be committed later with it.
                StopWalks();
                const int rc = sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
                TransactionEnded();
                if (rc != SQLITE_OK)
                    throw Error(Failure::Engine,
                                Describe(Failure::Engine, path_, QString::fromUtf8(sqlite3_errmsg(db_))));
            }
        } else if (inner) {
            TransactionEnded();
        }
        throw;
    }
}

void Database::BeforeWrite()
{
    if (leftoverTriggers_.isEmpty() && leftoverTables_.isEmpty())
        return;
    StopWalks();
    try {
        Atomically([&] {
            for (const QString &trigger : std::as_const(leftoverTriggers_))
                sqlite::Statement(db_, QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(sqlite::QuoteName(trigger))).Run();
            for (const QString &table : std::as_const(leftoverTables_))
                sqlite::Statement(db_, QStringLiteral("DROP TABLE IF EXISTS %1").arg(sqlite::QuoteName(table))).Run();
        });
    } catch (const sqlite::Error &error) {
        SchemaChanged();
        Fail(error);
    }
    leftoverTriggers_.clear();
    leftoverTables_.clear();
    SchemaChanged();
}

void Database::AppendTableDef(const TableDef &def)
{
    if (HasTable(def.Name()))
        throw Error(Failure::AlreadyExists, QStringLiteral("The table %1 exists already.").arg(def.Name()));
    BeforeWrite();
    StopWalks();
    QStringList columns;
    for (const Field &field : def.Fields())
        columns << sqlite::QuoteName(field.Name) + ' ' + TypeName(field.Type);
    try {
        sqlite::Statement(db_, QStringLiteral("CREATE TABLE %1 (%2)").arg(sqlite::QuoteName(def.Name()), columns.join(", ")))
            .Run();
    } catch (const sqlite::Error &error) {
        SchemaChanged();
        Fail(error);
    }
    SchemaChanged();
}

void Database::DeleteTableDef(const QString &name)
{
    if (!HasTable(name))
        throw Error(Failure::NoSuchTable, QStringLiteral("There is no table %1.").arg(name));
    BeforeWrite();
    WritePending(name);
    ++*Version(name);
    // Statements still open would keep the table from being dropped.
    StopWalks();
    SchemaChanged();
    try {
        sqlite::Statement(db_, QStringLiteral("DROP TABLE %1").arg(sqlite::QuoteName(name))).Run();
    } catch (const sqlite::Error &error) {
        Fail(error);
    }
}

std::unique_ptr<Recordset> Database::OpenRecordset(const QString &table, RecordsetType)
{
    if (!HasTable(table))
        throw Error(Failure::NoSuchTable, QStringLiteral("There is no table %1.").arg(table));
    return std::make_unique<Recordset>(shared_from_this(), table);
}

void Database::BeginTrans()
{
    try {
        sqlite::Exec(db_, "BEGIN");
    } catch (const sqlite::Error &error) {
        Fail(error);
    }
}

void Database::CommitTrans()
{
    try {
        // Changes that recordsets keep belong to the transaction: they are written first.
        WritePending();
        sqlite::Exec(db_, "COMMIT");
    } catch (const sqlite::Error &error) {
        // A commit the engine has given up on took the transaction back with it.
        if (!InTransaction())
            TransactionEnded();
        Fail(error);
    }
}

void Database::Rollback()
{
    StopWalks();
    // The engine may already have taken the transaction back on a failure of its own; the
    // recordsets then forget their kept changes all the same.
    int rc = SQLITE_OK;
    if (InTransaction())
        rc = sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    TransactionEnded();
    if (rc != SQLITE_OK)
        Fail(sqlite::Error(rc, QString::fromUtf8(sqlite3_errmsg(db_))));
}

bool Database::InTransaction() const
{
    return !sqlite3_get_autocommit(db_);
}

void Database::Flush()
{
    if (!InTransaction())
        return;
    CommitTrans();
    BeginTrans();
}

std::shared_ptr<quint64> Database::Version(const QString &table)
{
    std::shared_ptr<quint64> &version = versions_[Key(table)];
    if (!version)
        version = std::make_shared<quint64>(1);
    return version;
}

void Database::WritePending(const QString &table, const Recordset *reader)
{
    for (auto it = pending_.begin(); it != pending_.end();) {
        Recordset *recordset = *it;
        if (recordset == reader || (!table.isEmpty() && Key(recordset->table_) != Key(table))) {
            ++it;
            continue;
        }
        recordset->WritePending();
        it = pending_.erase(it);
    }
}

// ---------------------------------------------------------------------------------------------
// Recordset

TableStatements::TableStatements(sqlite3 *db, const QString &table, const QStringList &fields) : db_(db)
{
    const QString name = sqlite::QuoteName(table);
    QStringList quoted, marks, sets;
    for (int i = 0; i < fields.size(); ++i) {
        quoted << sqlite::QuoteName(fields[i]);
        marks << QStringLiteral("?");
        sets << QStringLiteral("%1 = ?%2").arg(quoted.last()).arg(i + 1);
    }
    const QString select = QStringLiteral("SELECT rowid, %1 FROM %2 ").arg(quoted.join(", "), name);
    sql_[First] = select + "WHERE rowid <= ?1 ORDER BY rowid LIMIT 1";
    sql_[Last] = select + "WHERE rowid <= ?1 ORDER BY rowid DESC LIMIT 1";
    sql_[At] = select + "WHERE rowid = ?1";
    sql_[Max] = QStringLiteral("SELECT max(rowid) FROM %1").arg(name);
    sql_[MaxBefore] = QStringLiteral("SELECT max(rowid) FROM %1 WHERE rowid < ?").arg(name);
    sql_[AnyTo] = QStringLiteral("SELECT EXISTS (SELECT 1 FROM %1 WHERE rowid <= ?)").arg(name);
    sql_[CountTo] = QStringLiteral("SELECT COUNT(*) FROM %1 WHERE rowid <= ?").arg(name);
    sql_[Keys] = QStringLiteral("SELECT rowid FROM %1 WHERE rowid <= ? ORDER BY rowid").arg(name);
    sql_[Insert] = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(name, quoted.join(", "), marks.join(", "));
    sql_[Update] = QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?%3").arg(name, sets.join(", ")).arg(fields.size() + 1);
    sql_[Walk] = select + "WHERE rowid > ?1 AND rowid <= ?2 ORDER BY rowid";
}

sqlite::Statement &TableStatements::operator[](Kind kind)
{
    if (!prepared_[kind])
        prepared_[kind] = std::make_unique<sqlite::Statement>(db_, sql_[kind]);
    return *prepared_[kind];
}

std::unique_ptr<sqlite::Statement> TableStatements::TakeWalk()
{
    if (prepared_[Walk])
        return std::move(prepared_[Walk]);
    return std::make_unique<sqlite::Statement>(db_, sql_[Walk]);
}

void TableStatements::GiveBackWalk(std::unique_ptr<sqlite::Statement> walk)
{
    walk->Reset();
    if (!prepared_[Walk])
        prepared_[Walk] = std::move(walk);
}

Recordset::Recordset(std::shared_ptr<Database> db, const QString &table)
    : db_(std::move(db)), table_(table)
{
    version_ = db_->Version(table);
    try {
        db_->WritePending(table);
        const Database::TableInfo &info = db_->Info(table);
        fields_ = info.fields;
        types_ = info.types;
        statements_ = info.statements;
        lastVisible_ = Scalar(Use(TableStatements::Max));
        Use(TableStatements::First).Bind(1, lastVisible_);
        if (Fetch(Use(TableStatements::First)))
            bof_ = eof_ = false;
    } catch (const sqlite::Error &error) {
        Rethrow(error, db_->Path());
    }
}

Recordset::~Recordset()
{
    try {
        Close();
    } catch (const std::exception &) {
        // Changes that cannot be written now are lost with the recordset, as they would be
        // with a transaction that cannot commit.
    }
}

void Recordset::StopWalking()
{
    if (!walking_)
        return;
    walking_ = false;
    statements_->GiveBackWalk(std::move(walk_));
    std::erase(db_->walking_, this);
}

void Recordset::Close()
{
    // The changes it keeps are written first; the recordset closes even when they cannot be,
    // and the failure is passed on.
    std::exception_ptr failure;
    if (db_) {
        std::erase(db_->pending_, this);
        try {
            WritePending();
        } catch (...) {
            failure = std::current_exception();
        }
        StopWalking();
    }
    statements_.reset();
    db_.reset();
    current_.reset();
    remembered_.clear();
    pending_.clear();
    if (failure)
        std::rethrow_exception(failure);
}

void Recordset::RequireOpen() const
{
    if (!db_)
        throw Error(Failure::NotOpen, QStringLiteral("The recordset on %1 is closed.").arg(table_));
}

void Recordset::RequireCurrent() const
{
    RequireOpen();
    if (!current_)
        throw Error(Failure::NoCurrentRecord, QStringLiteral("No current record."));
}

void Recordset::Read(const sqlite::Statement &query)
{
    current_ = query.Int64(0);
    values_.clear();
    for (int i = 0; i < fields_.size(); ++i)
        values_ << query.Value(i + 1);
}

bool Recordset::Fetch(sqlite::Statement &query)
{
    StopWalking();
    // What others keep is written to be read; what this recordset keeps it reads from memory.
    db_->WritePending(table_, this);
    const bool found = query.Step();
    if (found)
        Read(query);
    query.Reset();
    if (found) {
        const auto kept = pending_.find(*current_);
        if (kept != pending_.end())
            values_ = kept->second;
    }
    return found;
}

bool Recordset::FetchRow(qint64 id)
{
    Use(TableStatements::At).Bind(1, id);
    return Fetch(Use(TableStatements::At));
}

void Recordset::Remember(qint64 id, const QVariantList &values)
{
    if (rememberedVersion_ != *version_) {
        remembered_.clear();
        rememberedVersion_ = *version_;
    }
    if (remembered_.size() >= MaxRemembered)
        remembered_.clear();
    remembered_[id] = values;
}

void Recordset::Changed()
{
    // The recordset knows its own change: what it remembers stays good, unless the table had
    // changed elsewhere before.
    const bool upToDate = rememberedVersion_ == *version_;
    const bool counted = count_ && countVersion_ == *version_;
    ++*version_;
    if (upToDate)
        rememberedVersion_ = *version_;
    if (counted)
        countVersion_ = *version_;
}

void Recordset::WriteRow(qint64 id, const QVariantList &values)
{
    sqlite::Statement &update = Use(TableStatements::Update);
    try {
        for (int i = 0; i < values.size(); ++i)
            update.Bind(i + 1, values[i]);
        update.Bind(static_cast<int>(fields_.size()) + 1, id);
        update.Run();
    } catch (const sqlite::Error &error) {
        update.Reset();
        Rethrow(error, db_->Path());
    }
}

void Recordset::WritePending()
{
    // In the order of the rows; a row that cannot be written stays pending with those after it.
    while (!pending_.empty()) {
        const auto first = pending_.begin();
        WriteRow(first->first, first->second);
        pending_.erase(first);
    }
}

long Recordset::RecordCount()
{
    RequireOpen();
    if (count_ && countVersion_ == *version_)
        return *count_;
    try {
        db_->WritePending(table_, this);
        count_ = static_cast<long>(Scalar(Use(TableStatements::CountTo).Bind(1, lastVisible_)) +
                                   static_cast<qint64>(added_.size()));
        countVersion_ = *version_;
        return *count_;
    } catch (const sqlite::Error &error) {
        Rethrow(error, db_->Path());
    }
}

bool Recordset::IsEmpty()
{
    RequireOpen();
    if (!added_.empty())
        return false;
    if (count_ && countVersion_ == *version_)
        return *count_ == 0;
    try {
        return Scalar(Use(TableStatements::AnyTo).Bind(1, lastVisible_)) == 0;
    } catch (const sqlite::Error &error) {
        Rethrow(error, db_->Path());
    }
}

bool Recordset::BOF() const
{
    RequireOpen();
    return bof_;
}

bool Recordset::EOF_() const
{
    RequireOpen();
    return eof_;
}

void Recordset::MoveFirst()
{
    RequireOpen();
    mode_ = EditMode::None;
    try {
        Use(TableStatements::First).Bind(1, lastVisible_);
        bool found = Fetch(Use(TableStatements::First));
        for (auto it = added_.begin(); !found && it != added_.end(); ++it)
            found = FetchRow(*it);
        if (!found)
            throw Error(Failure::NoCurrentRecord, QStringLiteral("No current record."));
    } catch (const sqlite::Error &error) {
        Rethrow(error, db_->Path());
    }
    bof_ = eof_ = false;
}

void Recordset::MoveLast()
{
    RequireOpen();
    mode_ = EditMode::None;
    try {
        bool found = false;
        for (auto it = added_.rbegin(); !found && it != added_.rend(); ++it)
            found = FetchRow(*it);
        if (!found) {
            Use(TableStatements::Last).Bind(1, lastVisible_);
            found = Fetch(Use(TableStatements::Last));
        }
        if (!found)
            throw Error(Failure::NoCurrentRecord, QStringLiteral("No current record."));
    } catch (const sqlite::Error &error) {
        Rethrow(error, db_->Path());
    }
    bof_ = eof_ = false;
}

void Recordset::MoveNext()
{
    RequireOpen();
    if (eof_)
        throw Error(Failure::NoCurrentRecord, QStringLiteral("No current record."));
    mode_ = EditMode::None;
    try {
        // A walk that began before the table changed reads on anew from the current row, so
        // that it sees the change.
        if (walking_ && walkVersion_ != *version_)
            StopWalking();
        if (!walking_) {
            db_->WritePending(table_);
            walk_ = statements_->TakeWalk();
            walking_ = true;
            db_->walking_.push_back(this);
            walkVersion_ = *version_;
            walk_->Bind(1, current_.value_or(0)).Bind(2, lastVisible_);
        }
        if (walk_->Step()) {
            Read(*walk_);
            return;
        }
        StopWalking();
        NextAdded();
    } catch (const sqlite::Error &error) {
        StopWalking();
        Rethrow(error, db_->Path());
    }
}

void Recordset::NextAdded()
{
    const qint64 after = current_.value_or(0);
    for (auto it = std::upper_bound(added_.begin(), added_.end(), after); it != added_.end(); ++it)
        if (FetchRow(*it))
            return;
    current_.reset();
    eof_ = true;
}

void Recordset::LoadKeys()
{
    if (keysLoaded_)
        return;
    sqlite::Statement &keys = Use(TableStatements::Keys);
    keys_.clear();
    try {
        keys.Bind(1, lastVisible_);
        while (keys.Step())
            keys_.push_back(keys.Int64(0));
        keys.Reset();
    } catch (const sqlite::Error &error) {
        keys.Reset();
        Rethrow(error, db_->Path());
    }
    keys_.insert(keys_.end(), added_.begin(), added_.end());
    keysLoaded_ = true;
}

long Recordset::AbsolutePosition()
{
    RequireOpen();
    if (!current_)
        return -1;
    LoadKeys();
    const auto found = std::lower_bound(keys_.begin(), keys_.end(), *current_);
    return found != keys_.end() && *found == *current_ ? static_cast<long>(found - keys_.begin()) : -1;
}

void Recordset::SetAbsolutePosition(long position)
{
    RequireOpen();
    LoadKeys();
    if (position < 0 || position >= static_cast<long>(keys_.size()))
        throw Error(Failure::NoCurrentRecord, QStringLiteral("No row at position %1.").arg(position));
    const qint64 id = keys_[static_cast<std::size_t>(position)];
    mode_ = EditMode::None;
    if (rememberedVersion_ == *version_) {
        const auto known = remembered_.find(id);
        if (known != remembered_.end()) {
            StopWalking();
            current_ = id;
            values_ = known->second;
            bof_ = eof_ = false;
            return;
        }
    }
    try {
        if (!FetchRow(id))
            throw Error(Failure::NoCurrentRecord, QStringLiteral("No row at position %1.").arg(position));
    } catch (const sqlite::Error &error) {
        Rethrow(error, db_->Path());
    }
    Remember(id, values_);
    bof_ = eof_ = false;
}

void Recordset::AddNew()
{
    RequireOpen();
    buffer_ = QVariantList(fields_.size());
    mode_ = EditMode::Adding;
}

void Recordset::Edit()
{
    RequireCurrent();
    // The row as stored: values that were never converted are written back as they were.
    buffer_ = values_;
    mode_ = EditMode::Editing;
}

void Recordset::CancelUpdate()
{
    mode_ = EditMode::None;
    buffer_.clear();
}

int Recordset::FieldIndex(const QString &field) const
{
    int index = fields_.indexOf(field);
    if (index < 0) {
        const QString key = Key(field);
        for (int i = 0; i < fields_.size() && index < 0; ++i)
            if (Key(fields_[i]) == key)
                index = i;
    }
    if (index < 0)
        throw Error(Failure::Engine, QStringLiteral("There is no field %1 in %2.").arg(field, table_));
    return index;
}

const QVariantList &Recordset::Shown() const
{
    if (mode_ != EditMode::None)
        return buffer_;
    RequireCurrent();
    return values_;
}

QVariant Recordset::Value(const QString &field) const
{
    RequireOpen();
    const int index = FieldIndex(field);
    return FromStored(Shown()[index], types_[static_cast<std::size_t>(index)]);
}

QString Recordset::DateText(const QString &field) const
{
    RequireOpen();
    const int index = FieldIndex(field);
    const FieldType type = types_[static_cast<std::size_t>(index)];
    if (type == dbInteger || type == dbLong)
        throw Error(Failure::Engine, QStringLiteral("The field %1 holds no dates.").arg(field));
    const QVariant &stored = Shown()[index];
    if (stored.typeId() != QMetaType::QString)
        return {};
    const QString text = stored.toString();
    return StoredDateParts(text) ? text : QString();
}

void Recordset::SetValue(const QString &field, const QVariant &value)
{
    RequireOpen();
    const int index = FieldIndex(field);
    if (mode_ == EditMode::None)
        throw Error(Failure::Engine, QStringLiteral("Update without AddNew or Edit."));
    buffer_[index] = Convert(value, types_[static_cast<std::size_t>(index)], field);
}

void Recordset::Update()
{
    RequireOpen();
    // The walk was bound to the rows seen so far, and a changed row is best read anew.
    StopWalking();
    sqlite3 *h = db_->Handle();
    try {
        if (mode_ != EditMode::None)
            db_->BeforeWrite();
        switch (mode_) {
        case EditMode::None:
            throw Error(Failure::Engine, QStringLiteral("Update without AddNew or Edit."));
        case EditMode::Adding: {
            sqlite::Statement &insert = Use(TableStatements::Insert);
            for (int i = 0; i < buffer_.size(); ++i)
                insert.Bind(i + 1, buffer_[i]);
            insert.Run();
            const qint64 added = sqlite3_last_insert_rowid(h);
            if (added <= lastVisible_ || (!added_.empty() && added <= added_.back())) {
                // A number used before (the last rows were deleted elsewhere): seen in place.
                if (added > lastVisible_)
                    added_.insert(std::upper_bound(added_.begin(), added_.end(), added), added);
                keysLoaded_ = false;
            } else if (added_.empty() &&
                       (added == lastVisible_ + 1 || Scalar(Use(TableStatements::MaxBefore).Bind(1, added)) == lastVisible_)) {
                // No row stands between the last one it saw and the new one (right after it there
                // is no room for any): the rows it sees stay one stretch.
                lastVisible_ = added;
                if (keysLoaded_)
                    keys_.push_back(added);
            } else {
                // Rows added elsewhere in between stay out of it.
                added_.push_back(added);
                if (keysLoaded_)
                    keys_.push_back(added);
            }
            if (count_ && countVersion_ == *version_)
                ++*count_;
            Changed();
            // The new row is as the buffer holds it, when every field's value was converted to
            // the form the file keeps.
            if (std::all_of(types_.begin(), types_.end(), [](FieldType type) { return type != dbUntyped; }))
                Remember(added, buffer_);
            break;
        }
        case EditMode::Editing: {
            if (db_->InTransaction()) {
                // Kept until the table is read elsewhere, the transaction commits or the
                // recordset closes.
                pending_[*current_] = buffer_;
                auto &pending = db_->pending_;
                if (std::find(pending.begin(), pending.end(), this) == pending.end())
                    pending.push_back(this);
            } else {
                WriteRow(*current_, buffer_);
            }
            values_ = buffer_;
            Changed();
            Remember(*current_, values_);
            break;
        }
        }
    } catch (const sqlite::Error &error) {
        mode_ = EditMode::None;
        Rethrow(error, db_->Path());
    } catch (const Error &) {
        mode_ = EditMode::None;
        throw;
    }
    mode_ = EditMode::None;
    buffer_.clear();
}

} // namespace platform::dao
