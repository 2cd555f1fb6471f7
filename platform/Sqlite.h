#pragma once

#include <QString>
#include <QVariant>

#include <sqlite3.h>

#include <optional>
#include <stdexcept>
#include <string_view>

namespace platform::sqlite {

// A failed SQLite call: its result code and the engine's message, and for a disk's failure or a
// file that could not be opened, the system's error number (errno) that the engine met, or 0.
class Error : public std::runtime_error
{
public:
    Error(int code, const QString &message, int systemError = 0)
        : std::runtime_error(message.toStdString()), code_(code), message_(message), systemError_(systemError)
    {}
    int code() const { return code_; }
    QString message() const { return message_; }
    int systemError() const { return systemError_; }

private:
    int code_;
    QString message_;
    int systemError_;
};

// The Error of a call on db that failed with the result code rc.
Error Failed(sqlite3 *db, int rc);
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
    // Ends the statement, which may have stopped after a row, and tells its failure: a statement
    // that writes commits as it ends, outside a transaction.
    void Reset();
    // Ends a statement that only reads, stopped after a row, without a word: a walk of a table's
    // rows let go part way, where nothing can be done about a failure.
    void ResetRead();

    int Columns() const { return sqlite3_column_count(stmt_); }
    // The type the engine gives a column of the current row: SQLITE_INTEGER, SQLITE_TEXT,
    // SQLITE_NULL and so on.
    int Type(int column) const { return sqlite3_column_type(stmt_, column); }
    qint64 Int64(int column) const { return sqlite3_column_int64(stmt_, column); }
    QVariant Value(int column) const;
    // A text column of the current row as the engine's own UTF-8 bytes, without making a QString
    // of them: for reading many rows quickly. Good until the next step or reset.
    std::string_view Utf8(int column) const
    {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, column));
        if (!text)
            Check(db_, SQLITE_NOMEM);
        return {text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))};
    }

private:
    sqlite3 *db_;
    sqlite3_stmt *stmt_ = nullptr;
};

// Steps a statement that gives one whole number, and resets it: the number, or nothing when the
// statement gives no row or NULL (the largest row number of an empty table, for one).
std::optional<qint64> Scalar(Statement &query);

// Quotes an identifier (a table or field name) for SQL text.
QString QuoteName(const QString &name);

} // namespace platform::sqlite
