#pragma once

// The cursor behind a recordset (Recordset.cpp).

#include "platform/Sqlite.h"
#include "platform/dao/Connection.h"
#include "platform/dao/Dao.h"
#include "platform/dao/Statements.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

namespace platform::dao {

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
    const std::optional<DiskFailedAfterStore> &DiskFailedAfterUpdate() const { return diskFailed_; }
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
    std::optional<DiskFailedAfterStore> diskFailed_;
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
