#include "platform/Sqlite.h"

namespace platform::sqlite {

Error Failed(sqlite3 *db, int rc)
{
    if (!db)
        return Error(rc, QString::fromUtf8(sqlite3_errstr(rc)));
    // The engine takes the system's error as it fails on a disk's error or a file it cannot open,
    // and keeps it until its next such failure.
    const int primary = rc & 0xff;
    return Error(rc, QString::fromUtf8(sqlite3_errmsg(db)),
                 primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN ? sqlite3_system_errno(db) : 0);
}

void Check(sqlite3 *db, int rc)
{
    if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE)
        return;
    throw Failed(db, rc);
}

void Exec(sqlite3 *db, const char *sql)
{
    Check(db, sqlite3_exec(db, sql, nullptr, nullptr, nullptr));
}

Statement::Statement(sqlite3 *db, const QString &sql) : db_(db)
{
    const QByteArray text = sql.toUtf8();
    Check(db_, sqlite3_prepare_v3(db_, text.constData(), static_cast<int>(text.size()),
                                  SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr));
}

Statement::~Statement()
{
    // finalize repeats the result of the statement's last step, which Step has already
    // reported; there is nothing more to learn from it.
    sqlite3_finalize(stmt_);
}

Statement &Statement::Bind(int index, const QVariant &value)
{
    int rc;
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        rc = sqlite3_bind_null(stmt_, index);
        break;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Bool:
        rc = sqlite3_bind_int64(stmt_, index, value.toLongLong());
        break;
    case QMetaType::Double:
        rc = sqlite3_bind_double(stmt_, index, value.toDouble());
        break;
    default: {
        const QByteArray text = value.toString().toUtf8();
        rc = sqlite3_bind_text(stmt_, index, text.constData(), static_cast<int>(text.size()),
                               SQLITE_TRANSIENT);
    }
    }
    Check(db_, rc);
    return *this;
}

bool Statement::Step()
{
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // The failure is reported from the step's own result code; reset repeats it and only
    // makes the statement usable again.
    sqlite3_reset(stmt_);
    Check(db_, rc);
    return false;
}

void Statement::Run()
{
    while (Step()) {
    }
    Reset();
}

void Statement::Reset()
{
    // A statement stopped after a row ends here: a write it made is committed as it ends, and a
    // commit that fails is told now. (After a step that failed, Step has reset the statement and
    // told the failure, and reset has none left to repeat; after the last step, neither.)
    Check(db_, sqlite3_reset(stmt_));
    Check(db_, sqlite3_clear_bindings(stmt_));
}

void Statement::ResetRead()
{
    // A statement that only reads writes nothing as it ends, and its end tells nothing of the file.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

QVariant Statement::Value(int column) const
{
    switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER:
        return QVariant::fromValue<qint64>(sqlite3_column_int64(stmt_, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(stmt_, column);
    case SQLITE_TEXT: {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, column));
        if (!text)
            Check(db_, SQLITE_NOMEM);
        return QString::fromUtf8(text, sqlite3_column_bytes(stmt_, column));
    }
    default:
        return {};
    }
}

std::optional<qint64> Scalar(Statement &query)
{
    std::optional<qint64> value;
    if (query.Step() && query.Type(0) != SQLITE_NULL)
        value = query.Int64(0);
    query.Reset();
    return value;
}

QString QuoteName(const QString &name)
{
    return '"' + QString(name).replace('"', QStringLiteral("\"\"")) + '"';
}

} // namespace platform::sqlite
