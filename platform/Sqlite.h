#pragma once

#include <QString>
#include <QVariant>

#include <sqlite3.h>

#include <stdexcept>

namespace platform::sqlite {

// A failed SQLite call: its result code and the engine's message.
class Error : public std::runtime_error
{
public:
    Error(int code, const QString &message)
        : std::runtime_error(message.toStdString()), code_(code), message_(message)
    {}
    int code() const { return code_; }
    QString message() const { return message_; }

private:
    int code_;
    QString message_;
};

// Throws an Error for a result code that is not one of the accepted ones.
void Check(sqlite3 *db, int rc);

// Runs SQL text that takes no parameters (pragmas, transactions, fixed DDL).
void Exec(sqlite3 *db, const char *sql);

// A prepared statement. Values are always bound, never pasted into the SQL text.
class Statement
{
public:
    Statement(sqlite3 *db, const QString &sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    Statement &Bind(int index, const QVariant &value);
    // Steps once: true while there is a row to read.
    bool Step();
    // Steps to the end, for statements that return no rows.
    void Run();
    void Reset();

    int Columns() const { return sqlite3_column_count(stmt_); }
    qint64 Int64(int column) const { return sqlite3_column_int64(stmt_, column); }
    QVariant Value(int column) const;

private:
    sqlite3 *db_;
    sqlite3_stmt *stmt_ = nullptr;
};

// Quotes an identifier (a table or field name) for SQL text.
QString QuoteName(const QString &name);

} // namespace platform::sqlite
