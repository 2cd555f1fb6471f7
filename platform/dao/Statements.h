#pragma once

// The statements the data layer prepares once and keeps (Statements.cpp): those of the recordsets
// on each table, and each table's fields.

#include "platform/Sqlite.h"
#include "platform/dao/Dao.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

namespace platform::dao {

// The statements that recordsets on one table run, prepared on first use and shared by every
// recordset on the table: opening a recordset prepares nothing anew. Each use binds, steps and
// resets a statement before another use begins.
class TableStatements
{
public:
    enum Kind { First, Last, At, Max, MaxBefore, AnyTo, Walk, Kinds };
    TableStatements(sqlite3 *db, const QString &table, const QStringList &fields);
    sqlite::Statement &operator[](Kind kind);

    // Adding a row that gives the fields marked in `given` ('1' for a field given, '0' for one
    // left to its default, in table order): the insert, which takes the given values in that
    // order and aborts on a conflict whatever the table declares, and the question whether the
    // row of a row number (?1) holds those values (?2 on), byte for byte, converted as the
    // fields convert them (a number given to a field declared as text compares as its text).
    struct Adding
    {
        std::unique_ptr<sqlite::Statement> insert;
        std::unique_ptr<sqlite::Statement> stored;
    };
    Adding &Add(const QByteArray &given);

    // The statement that walks the table stays open between moves, so each walking recordset
    // has one to itself: it takes the kept one (or a new one) and gives it back when done.
    std::unique_ptr<sqlite::Statement> TakeWalk();
    void GiveBackWalk(std::unique_ptr<sqlite::Statement> walk);

private:
    sqlite3 *db_;
    QString name_;
    QStringList quoted_;
    QString sql_[Kinds];
    std::unique_ptr<sqlite::Statement> prepared_[Kinds];
    std::map<QByteArray, Adding> adding_;
};

// How often this thread has compared texts in the order of another program's that the engine
// was given a stand-in for: a statement that did so while it wrote may have put what it wrote out
// of the file's order.
quint64 StandInOrderings();

// The fields of a table and their types, in table order, and the statements that a recordset
// on it runs.
struct TableInfo
{
    QStringList fields;
    std::vector<FieldType> types;
    std::shared_ptr<TableStatements> statements;
};

// The statements of one connection, made once and kept until the tables change: statements by
// their SQL text, and each table's fields with the statements of its recordsets.
class StatementCache
{
public:
    // Sets the connection up so that every statement of it is prepared as the data layer needs
    // (see Statements.cpp).
    explicit StatementCache(sqlite3 *db);

    // Whether the table's fields are known: the table was there when they were read, and no
    // table has been made or dropped since.
    bool Knows(const QString &table) const;
    // A prepared statement for the SQL text. Each use binds, steps and resets it before another
    // use begins.
    std::shared_ptr<sqlite::Statement> Prepared(const QString &sql);
    // Table names are matched as the engine matches them.
    const TableInfo &Info(const QString &table);
    // Forgets every statement and table, after a table was made or dropped or a transaction was
    // taken back.
    void Clear();

private:
    sqlite3 *db_;
    QHash<QString, std::shared_ptr<sqlite::Statement>> statements_;
    QHash<QString, TableInfo> tables_;
};

} // namespace platform::dao
