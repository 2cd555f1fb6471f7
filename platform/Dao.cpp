#include "platform/Dao.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <exception>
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
            moment = QDateTime::fromString(value.toString(), DateFormat);
        if (!moment.isValid())
            throw refuse();
        return moment.toString(DateFormat);
    }
    default:
        return value;
    }
}

// The parts of a text in DateFormat's layout that make a valid date and time: year, month, day,
// hour, minute, second. Walking a table reads one date per row, and the general parser costs
// several microseconds a date, so the fixed layout is read digit by digit.
std::optional<std::array<int, 6>> StoredDateParts(const QString &text)
{
    static constexpr char Layout[] = "dddd-dd-dd dd:dd:dd";
    static constexpr int Widths[] = {4, 2, 2, 2, 2, 2};
    if (text.size() != 19)
        return std::nullopt;
    std::array<int, 6> parts{};
    int part = 0;
    int digits = 0;
    for (int i = 0; i < 19; ++i) {
        const char16_t c = text[i].unicode();
        if (Layout[i] != 'd') {
            if (c != Layout[i])
                return std::nullopt;
            continue;
        }
        if (c < '0' || c > '9')
            return std::nullopt;
        parts[part] = parts[part] * 10 + (c - '0');
        if (++digits == Widths[part]) {
            ++part;
            digits = 0;
        }
    }
    if (!QDate::isValid(parts[0], parts[1], parts[2]) || !QTime::isValid(parts[3], parts[4], parts[5]))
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

// How many rows a walk reads ahead, and how many rows reached by position a recordset keeps.
constexpr int ReadAhead = 256;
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

} // namespace

// ---------------------------------------------------------------------------------------------
// Database

Database::Database(sqlite3 *db, const QString &path, bool exclusive)
    : db_(db), path_(path), exclusive_(exclusive)
{
}

Database::~Database()
{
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
        sqlite::Statement query(db_, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"));
        return query.Bind(1, name).Step();
    } catch (const sqlite::Error &error) {
        Rethrow(error, path_);
    }
}

void Database::AppendTableDef(const TableDef &def)
{
    if (HasTable(def.Name()))
        throw Error(Failure::AlreadyExists, QStringLiteral("The table %1 exists already.").arg(def.Name()));
    QStringList columns;
    for (const Field &field : def.Fields())
        columns << sqlite::QuoteName(field.Name) + ' ' + TypeName(field.Type);
    try {
        sqlite::Statement(db_, QStringLiteral("CREATE TABLE %1 (%2)")
                                   .arg(sqlite::QuoteName(def.Name()), columns.join(", ")))
            .Run();
    } catch (const sqlite::Error &error) {
        Rethrow(error, path_);
    }
    rowCounts_.insert(def.Name(), 0);
}

void Database::DeleteTableDef(const QString &name)
{
    if (!HasTable(name))
        throw Error(Failure::NoSuchTable, QStringLiteral("There is no table %1.").arg(name));
    WritePending(name);
    ++*Version(name);
    try {
        sqlite::Statement(db_, QStringLiteral("DROP TABLE %1").arg(sqlite::QuoteName(name))).Run();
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
        WritePending();
        sqlite::Exec(db_, "COMMIT");
    } catch (const sqlite::Error &error) {
        Rethrow(error, path_);
    }
}

void Database::Rollback()
{
    // Changes kept by recordsets belong to the transaction and go with it; whatever the
    // recordsets remember of any table is read anew.
    for (Recordset *recordset : pending_)
        recordset->pending_.clear();
    pending_.clear();
    for (const auto &version : std::as_const(versions_))
        ++*version;
    sqlite::Exec(db_, "ROLLBACK");
    rowCounts_.clear();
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
    sqlite::Statement query(db_, QStringLiteral("SELECT COUNT(*) FROM %1").arg(sqlite::QuoteName(table)));
    const long count = query.Step() ? static_cast<long>(query.Int64(0)) : 0;
    rowCounts_.insert(table, count);
    return count;
}

void Database::RowAdded(const QString &table)
{
    const auto known = rowCounts_.find(table);
    if (known != rowCounts_.end())
        ++*known;
}

std::shared_ptr<quint64> Database::Version(const QString &table)
{
    std::shared_ptr<quint64> &version = versions_[table];
    if (!version)
        version = std::make_shared<quint64>(1);
    return version;
}

void Database::WritePending(const QString &table)
{
    for (auto it = pending_.begin(); it != pending_.end();) {
        Recordset *recordset = *it;
        if (!table.isEmpty() && recordset->table_ != table) {
            ++it;
            continue;
        }
        recordset->WritePending();
        it = pending_.erase(it);
    }
}

// ---------------------------------------------------------------------------------------------
// Recordset

Recordset::Recordset(std::shared_ptr<Database> db, const QString &table)
    : db_(std::move(db)), table_(table)
{
    sqlite3 *h = db_->Handle();
    version_ = db_->Version(table);
    try {
        db_->WritePending(table);
        sqlite::Statement info(h, QStringLiteral("PRAGMA table_info(%1)").arg(sqlite::QuoteName(table)));
        while (info.Step()) {
            fields_ << info.Value(1).toString();
            types_.push_back(TypeOf(info.Value(2).toString()));
        }
        QStringList quoted;
        for (const QString &field : fields_)
            quoted << sqlite::QuoteName(field);
        const QString select = QStringLiteral("SELECT rowid, %1 FROM %2 ")
                                   .arg(quoted.join(", "), sqlite::QuoteName(table));
        first_ = std::make_unique<sqlite::Statement>(h, select + "WHERE rowid <= ?1 ORDER BY rowid LIMIT 1");
        last_ = std::make_unique<sqlite::Statement>(h, select + "WHERE rowid <= ?1 ORDER BY rowid DESC LIMIT 1");
        block_ = std::make_unique<sqlite::Statement>(
            h, select + QStringLiteral("WHERE rowid > ?1 AND rowid <= ?2 ORDER BY rowid LIMIT %1").arg(ReadAhead));
        at_ = std::make_unique<sqlite::Statement>(h, select + "WHERE rowid = ?1");
        sqlite::Statement max(h, QStringLiteral("SELECT max(rowid) FROM %1").arg(sqlite::QuoteName(table)));
        lastVisible_ = max.Step() ? max.Int64(0) : 0;
        first_->Bind(1, lastVisible_);
        if (Fetch(*first_))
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

void Recordset::Close()
{
    // The changes it keeps are written first; the recordset closes even when they cannot be,
    // and the failure is passed on.
    std::exception_ptr failure;
    if (db_) {
        auto &pending = db_->pending_;
        pending.erase(std::remove(pending.begin(), pending.end(), this), pending.end());
        try {
            WritePending();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    first_.reset();
    last_.reset();
    block_.reset();
    at_.reset();
    insert_.reset();
    update_.reset();
    before_.reset();
    db_.reset();
    current_.reset();
    remembered_.clear();
    ahead_.clear();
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

QVariantList Recordset::ReadValues(const sqlite::Statement &query) const
{
    QVariantList values;
    values.reserve(fields_.size());
    for (int i = 0; i < fields_.size(); ++i)
        values << query.Value(i + 1);
    return values;
}

bool Recordset::Fetch(sqlite::Statement &query)
{
    db_->WritePending(table_);
    const bool found = query.Step();
    if (found) {
        current_ = query.Int64(0);
        values_ = ReadValues(query);
    }
    query.Reset();
    ahead_.clear();
    return found;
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
    ++*version_;
    if (upToDate)
        rememberedVersion_ = *version_;
    if (aheadVersion_ == *version_ - 1)
        aheadVersion_ = *version_;
}

void Recordset::WriteRow(qint64 id, const QVariantList &values)
{
    try {
        for (int i = 0; i < values.size(); ++i)
            update_->Bind(i + 1, values[i]);
        update_->Bind(static_cast<int>(fields_.size()) + 1, id);
        update_->Run();
    } catch (const sqlite::Error &error) {
        update_->Reset();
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
    sqlite::Statement max(db_->Handle(), QStringLiteral("SELECT max(rowid) FROM %1").arg(sqlite::QuoteName(table_)));
    const qint64 tableLast = max.Step() ? max.Int64(0) : 0;
    if (tableLast == lastVisible_)
        return db_->RowCount(table_);
    sqlite::Statement count(db_->Handle(), QStringLiteral("SELECT COUNT(*) FROM %1 WHERE rowid <= ?").arg(sqlite::QuoteName(table_)));
    count.Bind(1, lastVisible_);
    return count.Step() ? static_cast<long>(count.Int64(0)) : 0;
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
    first_->Bind(1, lastVisible_);
    if (!Fetch(*first_))
        throw Error(Failure::NoCurrentRecord, QStringLiteral("No current record."));
    bof_ = eof_ = false;
    mode_ = EditMode::None;
}

void Recordset::MoveLast()
{
    RequireOpen();
    last_->Bind(1, lastVisible_);
    if (!Fetch(*last_))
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
    // The rows read ahead serve while the table has not changed since.
    if (ahead_.empty() || aheadVersion_ != *version_) {
        ahead_.clear();
        db_->WritePending(table_);
        block_->Bind(1, current_.value_or(0)).Bind(2, lastVisible_);
        try {
            while (block_->Step())
                ahead_.push_back(Row{block_->Int64(0), ReadValues(*block_)});
        } catch (const sqlite::Error &error) {
            ahead_.clear();
            Rethrow(error, db_->Path());
        }
        block_->Reset();
        aheadVersion_ = *version_;
    }
    if (ahead_.empty()) {
        current_.reset();
        eof_ = true;
        return;
    }
    current_ = ahead_.front().id;
    values_ = std::move(ahead_.front().values);
    ahead_.pop_front();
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
    const qint64 id = keys_[static_cast<std::size_t>(position)];
    mode_ = EditMode::None;
    if (rememberedVersion_ == *version_) {
        const auto known = remembered_.find(id);
        if (known != remembered_.end()) {
            current_ = id;
            values_ = known->second;
            ahead_.clear();
            bof_ = eof_ = false;
            return;
        }
    }
    at_->Bind(1, id);
    if (!Fetch(*at_))
        throw Error(Failure::NoCurrentRecord, QStringLiteral("No row at position %1.").arg(position));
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
    if (types_[static_cast<std::size_t>(index)] != dbDate)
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
    sqlite3 *h = db_->Handle();
    try {
        switch (mode_) {
        case EditMode::None:
            throw Error(Failure::Engine, QStringLiteral("Update without AddNew or Edit."));
        case EditMode::Adding: {
            if (!insert_) {
                QStringList quoted, marks;
                for (const QString &field : fields_) {
                    quoted << sqlite::QuoteName(field);
                    marks << "?";
                }
                insert_ = std::make_unique<sqlite::Statement>(
                    h, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                           .arg(sqlite::QuoteName(table_), quoted.join(", "), marks.join(", ")));
                before_ = std::make_unique<sqlite::Statement>(
                    h, QStringLiteral("SELECT max(rowid) FROM %1 WHERE rowid < ?").arg(sqlite::QuoteName(table_)));
            }
            for (int i = 0; i < buffer_.size(); ++i)
                insert_->Bind(i + 1, buffer_[i]);
            insert_->Run();
            const qint64 added = sqlite3_last_insert_rowid(h);
            // The recordset saw the whole table when no row stands between the last one it
            // saw and the new one; right after it, there is no room for any.
            bool tableWasCurrent = added == lastVisible_ + 1;
            if (!tableWasCurrent) {
                before_->Bind(1, added);
                tableWasCurrent = (before_->Step() ? before_->Int64(0) : 0) == lastVisible_;
                before_->Reset();
            }
            lastVisible_ = std::max(lastVisible_, added);
            if (keysLoaded_ && tableWasCurrent)
                keys_.push_back(added);
            else
                keysLoaded_ = false;
            db_->RowAdded(table_);
            Changed();
            break;
        }
        case EditMode::Editing: {
            if (!update_) {
                QStringList sets;
                for (int i = 0; i < fields_.size(); ++i)
                    sets << QStringLiteral("%1 = ?%2").arg(sqlite::QuoteName(fields_[i])).arg(i + 1);
                update_ = std::make_unique<sqlite::Statement>(
                    h, QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?%3")
                           .arg(sqlite::QuoteName(table_), sets.join(", "))
                           .arg(fields_.size() + 1));
            }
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
