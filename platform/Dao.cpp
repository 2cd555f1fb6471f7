#include "platform/Dao.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>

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

FieldType TypeOf(const QString &declared)
{
    const QString upper = declared.toUpper();
    if (upper == "SMALLINT")
        return dbInteger;
    if (upper == "INTEGER")
        return dbLong;
    if (upper == "DATETIME")
        return dbDate;
    return dbUntyped;
}

// Turns an engine failure into the reason the program reports.
[[noreturn]] void Rethrow(const sqlite::Error &error, const QString &path)
{
    switch (error.code() & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        throw Error(Failure::InUse, QStringLiteral("%1 is in use by another program.").arg(path));
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        throw Error(Failure::NotADatabase, QStringLiteral("%1 is not a database.").arg(path));
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
        throw Error(Failure::ReadOnly, QStringLiteral("%1 cannot be written.").arg(path));
    default:
        throw Error(Failure::Engine, error.message());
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
QString DateText(const QDateTime &moment)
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

// The moment that a text of the file's form names; invalid when the text is not one.
QDateTime DateFromText(const QString &text)
{
    if (text.size() == 19) {
        const QChar *c = text.constData();
        const auto number = [c](int at, int digits, int &value) {
            value = 0;
            for (int i = 0; i < digits; ++i) {
                const char16_t u = c[at + i].unicode();
                if (u < u'0' || u > u'9')
                    return false;
                value = value * 10 + (u - u'0');
            }
            return true;
        };
        int year, month, day, hour, minute, second;
        if (number(0, 4, year) && c[4] == u'-' && number(5, 2, month) && c[7] == u'-' && number(8, 2, day) &&
            c[10] == u' ' && number(11, 2, hour) && c[13] == u':' && number(14, 2, minute) && c[16] == u':' &&
            number(17, 2, second)) {
            const QDate date(year, month, day);
            const QTime time(hour, minute, second);
            if (date.isValid() && time.isValid())
                return QDateTime(date, time);
        }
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
            moment = DateFromText(value.toString());
        if (!moment.isValid())
            throw refuse();
        return DateText(moment);
    }
    default:
        return value;
    }
}

QVariant FromStored(const QVariant &stored, FieldType type)
{
    if (stored.isNull())
        return {};
    switch (type) {
    case dbInteger:
    case dbLong:
        return stored.toInt();
    case dbDate:
        return DateFromText(stored.toString());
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

// A text as an SQL string literal.
QString Literal(const QString &text)
{
    return '\'' + QString(text).replace('\'', QStringLiteral("''")) + '\'';
}

QString CountTriggerName(const QString &table, const char *event)
{
    return QStringLiteral("%1 %2 %3").arg(QLatin1String(RowCountTable), QLatin1String(event), table);
}

// Runs a stretch of work as one savepoint: all of it is kept, or none when it fails.
template <typename Work>
void Atomically(sqlite3 *db, Work work)
{
    sqlite::Exec(db, "SAVEPOINT kestrova");
    try {
        work();
    } catch (...) {
        sqlite3_exec(db, "ROLLBACK TO kestrova; RELEASE kestrova", nullptr, nullptr, nullptr);
        throw;
    }
    sqlite::Exec(db, "RELEASE kestrova");
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Database

Database::Database(sqlite3 *db, const QString &path, bool exclusive)
    : db_(db), path_(path), exclusive_(exclusive)
{
}

Database::~Database()
{
    statements_.clear();
    tables_.clear();
    sqlite3_close_v2(db_);
}

std::shared_ptr<Database> Database::Open(const QString &path, int options)
{
    if (!QFileInfo::exists(path))
        throw Error(Failure::FileNotFound, QStringLiteral("%1 does not exist.").arg(path));
    sqlite3 *handle = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &handle,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    const bool exclusive = options & dbOpenExclusive;
    std::shared_ptr<Database> db(new Database(handle, path, exclusive));
    try {
        sqlite::Check(handle, rc);
        if (sqlite3_db_readonly(handle, "main") == 1)
            throw Error(Failure::ReadOnly, QStringLiteral("%1 cannot be written.").arg(path));
        sqlite3_extended_result_codes(handle, 1);
        sqlite::Exec(handle, "PRAGMA synchronous=FULL");
        if (exclusive)
            sqlite::Exec(handle, "PRAGMA locking_mode=EXCLUSIVE");
        sqlite::Statement id(handle, QStringLiteral("PRAGMA application_id"));
        const qint64 appId = id.Step() ? id.Int64(0) : 0;
        if (appId != 0 && appId != ApplicationId)
            throw Error(Failure::NotADatabase,
                        QStringLiteral("%1 belongs to another program.").arg(path));
        // Taking the write lock once keeps it, in exclusive mode, until the file is closed.
        if (exclusive) {
            sqlite::Exec(handle, "BEGIN EXCLUSIVE");
            sqlite::Exec(handle, "COMMIT");
        }
        db->RepairRowCounts();
    } catch (const sqlite::Error &error) {
        Rethrow(error, path);
    }
    return db;
}

std::shared_ptr<Database> Database::Create(const QString &path, const QString &locale)
{
    if (QFileInfo::exists(path))
        throw Error(Failure::AlreadyExists, QStringLiteral("%1 exists already.").arg(path));
    sqlite3 *handle = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &handle,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
    std::shared_ptr<Database> db(new Database(handle, path, false));
    try {
        sqlite::Check(handle, rc);
        sqlite::Exec(handle, "PRAGMA synchronous=FULL");
        sqlite::Exec(handle, "BEGIN");
        sqlite::Exec(handle, QStringLiteral("PRAGMA application_id=%1").arg(ApplicationId).toUtf8());
        sqlite::Exec(handle, "CREATE TABLE DatabaseProperties (Name TEXT PRIMARY KEY, Value TEXT)");
        sqlite::Statement insert(handle, QStringLiteral("INSERT INTO DatabaseProperties VALUES ('Locale', ?)"));
        insert.Bind(1, locale).Run();
        sqlite::Exec(handle, "COMMIT");
    } catch (const sqlite::Error &error) {
        db.reset();
        QFile::remove(path);
        throw Error(Failure::CannotCreate,
                    QStringLiteral("%1 cannot be created: %2").arg(path, error.message()));
    }
    return db;
}

QString Database::Locale()
{
    try {
        sqlite::Statement query(db_, QStringLiteral("SELECT Value FROM DatabaseProperties WHERE Name = 'Locale'"));
        return query.Step() ? query.Value(0).toString() : QString();
    } catch (const sqlite::Error &) {
        return {};
    }
}

bool Database::HasTable(const QString &name)
{
    try {
        const auto query = Prepared(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"));
        return Scalar(query->Bind(1, name)) == 1;
    } catch (const sqlite::Error &error) {
        Rethrow(error, path_);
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
    const auto found = tables_.constFind(table);
    if (found != tables_.constEnd())
        return *found;
    TableInfo info;
    sqlite::Statement query(db_, QStringLiteral("PRAGMA table_info(%1)").arg(sqlite::QuoteName(table)));
    while (query.Step()) {
        info.fields << query.Value(1).toString();
        info.types.push_back(TypeOf(query.Value(2).toString()));
    }
    info.statements = std::make_shared<TableStatements>(db_, table, info.fields);
    return *tables_.insert(table, info);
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

// The file keeps the row count of each table in a table of its own, which triggers on the
// table keep up to date whoever adds or deletes rows. Made the first time a table is counted
// (or when the table is made); a file that cannot take it is counted every time instead.
void Database::KeepRowCount(const QString &table, long rows)
{
    const QString counts = sqlite::QuoteName(QLatin1String(RowCountTable));
    try {
        Atomically(db_, [&] {
            sqlite::Statement(db_, QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (\"Name\" TEXT PRIMARY KEY, "
                                                  "\"Rows\" INTEGER NOT NULL)")
                                       .arg(counts))
                .Run();
            sqlite::Statement(db_, QStringLiteral("INSERT OR REPLACE INTO %1 VALUES (?, ?)").arg(counts))
                .Bind(1, table)
                .Bind(2, static_cast<qint64>(rows))
                .Run();
            for (const auto &[event, change] : {std::pair{"insert", "+ 1"}, std::pair{"delete", "- 1"}})
                sqlite::Statement(db_, QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 AFTER %2 ON %3 BEGIN "
                                                      "UPDATE %4 SET \"Rows\" = \"Rows\" %5 WHERE \"Name\" = %6; END")
                                           .arg(sqlite::QuoteName(CountTriggerName(table, event)),
                                                QString::fromLatin1(event).toUpper(), sqlite::QuoteName(table), counts,
                                                QLatin1String(change), Literal(table)))
                    .Run();
        });
    } catch (const sqlite::Error &) {
        // Counted the slow way from now on.
    }
}

// Triggers whose table of counts has gone (removed by another program) would make every
// added row fail: they are dropped, and the counts are made anew when next needed.
void Database::RepairRowCounts()
{
    QStringList orphans;
    {
        sqlite::Statement triggers(db_, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'trigger' AND "
                                                       "substr(name, 1, %1) = ?")
                                            .arg(QString::fromLatin1(RowCountTable).size() + 1));
        triggers.Bind(1, QLatin1String(RowCountTable) + ' ');
        while (triggers.Step())
            orphans << triggers.Value(0).toString();
    }
    if (orphans.isEmpty() || HasTable(QLatin1String(RowCountTable)))
        return;
    try {
        Atomically(db_, [&] {
            for (const QString &trigger : orphans)
                sqlite::Statement(db_, QStringLiteral("DROP TRIGGER %1").arg(sqlite::QuoteName(trigger))).Run();
        });
    } catch (const sqlite::Error &) {
    }
    SchemaChanged();
}

void Database::AppendTableDef(const TableDef &def)
{
    if (HasTable(def.Name()))
        throw Error(Failure::AlreadyExists, QStringLiteral("The table %1 exists already.").arg(def.Name()));
    StopWalks();
    QStringList columns;
    for (const Field &field : def.Fields())
        columns << sqlite::QuoteName(field.Name) + ' ' + TypeName(field.Type);
    try {
        Atomically(db_, [&] {
            sqlite::Statement(db_, QStringLiteral("CREATE TABLE %1 (%2)")
                                       .arg(sqlite::QuoteName(def.Name()), columns.join(", ")))
                .Run();
            KeepRowCount(def.Name(), 0);
        });
    } catch (const sqlite::Error &error) {
        SchemaChanged();
        Rethrow(error, path_);
    }
    SchemaChanged();
    rowCounts_.insert(def.Name(), 0);
}

void Database::DeleteTableDef(const QString &name)
{
    if (!HasTable(name))
        throw Error(Failure::NoSuchTable, QStringLiteral("There is no table %1.").arg(name));
    const bool counted = HasTable(QLatin1String(RowCountTable));
    // Statements still open would keep the table from being dropped.
    StopWalks();
    SchemaChanged();
    try {
        Atomically(db_, [&] {
            sqlite::Statement(db_, QStringLiteral("DROP TABLE %1").arg(sqlite::QuoteName(name))).Run();
            if (counted)
                sqlite::Statement(db_, QStringLiteral("DELETE FROM %1 WHERE \"Name\" = ?")
                                           .arg(sqlite::QuoteName(QLatin1String(RowCountTable))))
                    .Bind(1, name)
                    .Run();
        });
    } catch (const sqlite::Error &error) {
        Rethrow(error, path_);
    }
    rowCounts_.remove(name);
}

std::unique_ptr<Recordset> Database::OpenRecordset(const QString &table, RecordsetType)
{
    if (!HasTable(table))
        throw Error(Failure::NoSuchTable, QStringLiteral("There is no table %1.").arg(table));
    return std::make_unique<Recordset>(shared_from_this(), table);
}

void Database::BeginTrans()
{
    sqlite::Exec(db_, "BEGIN");
}

void Database::CommitTrans()
{
    try {
        sqlite::Exec(db_, "COMMIT");
    } catch (const sqlite::Error &error) {
        Rethrow(error, path_);
    }
}

void Database::Rollback()
{
    StopWalks();
    sqlite::Exec(db_, "ROLLBACK");
    rowCounts_.clear();
    SchemaChanged();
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

long Database::RowCount(const QString &table)
{
    // Only while this program holds the file alone do the rows it counted stay counted.
    if (exclusive_) {
        const auto known = rowCounts_.constFind(table);
        if (known != rowCounts_.constEnd())
            return *known;
    }
    std::optional<long> count;
    if (HasTable(QLatin1String(RowCountTable))) {
        // The count the file keeps, as long as both its triggers are there to keep it.
        const auto kept = Prepared(
            QStringLiteral("SELECT \"Rows\" FROM %1 WHERE \"Name\" = ?1 AND (SELECT count(*) FROM sqlite_master "
                           "WHERE type = 'trigger' AND name IN (?2, ?3)) = 2")
                .arg(sqlite::QuoteName(QLatin1String(RowCountTable))));
        kept->Bind(1, table).Bind(2, CountTriggerName(table, "insert")).Bind(3, CountTriggerName(table, "delete"));
        if (kept->Step())
            count = static_cast<long>(kept->Int64(0));
        kept->Reset();
    }
    if (!count) {
        sqlite::Statement query(db_, QStringLiteral("SELECT COUNT(*) FROM %1").arg(sqlite::QuoteName(table)));
        count = static_cast<long>(Scalar(query));
        KeepRowCount(table, *count);
    }
    rowCounts_.insert(table, *count);
    return *count;
}

void Database::RowAdded(const QString &table)
{
    const auto known = rowCounts_.find(table);
    if (known != rowCounts_.end())
        ++*known;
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
    sql_[CountTo] = QStringLiteral("SELECT COUNT(*) FROM %1 WHERE rowid <= ?").arg(name);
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
    try {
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
    StopWalking();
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
    StopWalking();
    statements_.reset();
    db_.reset();
    current_.reset();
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

void Recordset::Read(sqlite::Statement &query)
{
    current_ = query.Int64(0);
    values_.clear();
    for (int i = 0; i < fields_.size(); ++i)
        values_ << query.Value(i + 1);
}

bool Recordset::Fetch(sqlite::Statement &query)
{
    StopWalking();
    const bool found = query.Step();
    if (found)
        Read(query);
    query.Reset();
    return found;
}

long Recordset::RecordCount()
{
    RequireOpen();
    try {
        if (Scalar(Use(TableStatements::Max)) == lastVisible_)
            return db_->RowCount(table_);
        return static_cast<long>(Scalar(Use(TableStatements::CountTo).Bind(1, lastVisible_)));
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
    Use(TableStatements::First).Bind(1, lastVisible_);
    if (!Fetch(Use(TableStatements::First)))
        throw Error(Failure::NoCurrentRecord, QStringLiteral("No current record."));
    bof_ = eof_ = false;
    mode_ = EditMode::None;
}

void Recordset::MoveLast()
{
    RequireOpen();
    Use(TableStatements::Last).Bind(1, lastVisible_);
    if (!Fetch(Use(TableStatements::Last)))
        throw Error(Failure::NoCurrentRecord, QStringLiteral("No current record."));
    bof_ = eof_ = false;
    mode_ = EditMode::None;
}

void Recordset::MoveNext()
{
    RequireOpen();
    if (eof_)
        throw Error(Failure::NoCurrentRecord, QStringLiteral("No current record."));
    mode_ = EditMode::None;
    try {
        if (!walking_) {
            walk_ = statements_->TakeWalk();
            walking_ = true;
            db_->walking_.push_back(this);
            walk_->Bind(1, current_.value_or(0)).Bind(2, lastVisible_);
        }
        if (walk_->Step()) {
            Read(*walk_);
            return;
        }
    } catch (const sqlite::Error &error) {
        StopWalking();
        Rethrow(error, db_->Path());
    }
    StopWalking();
    current_.reset();
    eof_ = true;
}

void Recordset::LoadKeys()
{
    if (keysLoaded_)
        return;
    sqlite::Statement keys(db_->Handle(), QStringLiteral("SELECT rowid FROM %1 WHERE rowid <= ? ORDER BY rowid").arg(sqlite::QuoteName(table_)));
    keys.Bind(1, lastVisible_);
    keys_.clear();
    while (keys.Step())
        keys_.push_back(keys.Int64(0));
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
    Use(TableStatements::At).Bind(1, keys_[static_cast<std::size_t>(position)]);
    if (!Fetch(Use(TableStatements::At)))
        throw Error(Failure::NoCurrentRecord, QStringLiteral("No row at position %1.").arg(position));
    bof_ = eof_ = false;
    mode_ = EditMode::None;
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
    const int index = fields_.indexOf(field);
    if (index < 0)
        throw Error(Failure::Engine, QStringLiteral("There is no field %1 in %2.").arg(field, table_));
    return index;
}

QVariant Recordset::Value(const QString &field) const
{
    RequireOpen();
    const int index = FieldIndex(field);
    if (mode_ != EditMode::None)
        return FromStored(buffer_[index], types_[static_cast<std::size_t>(index)]);
    RequireCurrent();
    return FromStored(values_[index], types_[static_cast<std::size_t>(index)]);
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
        switch (mode_) {
        case EditMode::None:
            throw Error(Failure::Engine, QStringLiteral("Update without AddNew or Edit."));
        case EditMode::Adding: {
            for (int i = 0; i < buffer_.size(); ++i)
                Use(TableStatements::Insert).Bind(i + 1, buffer_[i]);
            Use(TableStatements::Insert).Run();
            const qint64 added = sqlite3_last_insert_rowid(h);
            // The positions stay known when the new row directly follows the rows seen so far.
            if (keysLoaded_ && Scalar(Use(TableStatements::MaxBefore).Bind(1, added)) == lastVisible_)
                keys_.push_back(added);
            else
                keysLoaded_ = false;
            lastVisible_ = std::max(lastVisible_, added);
            db_->RowAdded(table_);
            break;
        }
        case EditMode::Editing: {
            for (int i = 0; i < buffer_.size(); ++i)
                Use(TableStatements::Update).Bind(i + 1, buffer_[i]);
            Use(TableStatements::Update).Bind(static_cast<int>(fields_.size()) + 1, *current_);
            Use(TableStatements::Update).Run();
            values_ = buffer_;
            break;
        }
        }
    } catch (const sqlite::Error &error) {
        mode_ = EditMode::None;
        Rethrow(error, db_->Path());
    }
    mode_ = EditMode::None;
    buffer_.clear();
}

} // namespace platform::dao
