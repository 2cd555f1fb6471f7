#include "platform/dao/Statements.h"
#include "platform/dao/Values.h"

#include <algorithm>
#include <cstring>

namespace platform::dao {

namespace {

// Where a rule of the file (a trigger) deletes every row of a table, the engine empties the table
// at once and tells a watch of the rows (sqlite3_update_hook) none of the rows it deletes, so a
// rule that deletes the entries could not be told from one that writes a log. The engine asks
// this when it prepares a statement, the statements of the triggers it runs included; answered
// "ignore" for a deletion that a trigger makes, it deletes such rows one by one, each told, and
// deletes the same rows. Nothing else is held back.
int TellEveryDeletedRow(void *, int action, const char *, const char *, const char *, const char *trigger)
{
    return action == SQLITE_DELETE && trigger ? SQLITE_IGNORE : SQLITE_OK;
}

// How often a stand-in order has compared two texts on this thread.
thread_local quint64 StandInComparisons = 0;

// A stand-in for an order of texts (a collation) that another program defined and the program
// does not have: texts by their bytes, each comparison counted. Without it the engine prepares
// no statement that touches such an order, not even the check of the whole file, which opens
// every index of the file but orders none. What is written in the stand-in's order would be put
// out of the file's own order, so no write that uses it is kept (see Cursor::Update).
int StandInOrder(void *, int size, const void *text, int otherSize, const void *other)
{
    ++StandInComparisons;
    const int common = std::memcmp(text, other, static_cast<std::size_t>(std::min(size, otherSize)));
    return common != 0 ? common : size - otherSize;
}

void ProvideStandIn(void *, sqlite3 *db, int, const char *name)
{
    sqlite3_create_collation_v2(db, name, SQLITE_UTF8, nullptr, &StandInOrder, nullptr);
}

} // namespace

quint64 StandInOrderings()
{
    return StandInComparisons;
}

StatementCache::StatementCache(sqlite3 *db) : db_(db)
{
    // Set before the connection prepares its first statement, so that they hold for every one,
    // and for one the engine prepares again by itself.
    if (db_) {
        sqlite3_set_authorizer(db_, &TellEveryDeletedRow, nullptr);
        sqlite3_collation_needed(db_, nullptr, &ProvideStandIn);
    }
}

TableStatements::TableStatements(sqlite3 *db, const QString &table, const QStringList &fields)
    : db_(db), name_(sqlite::QuoteName(table))
{
    for (const QString &field : fields)
        quoted_ << sqlite::QuoteName(field);
    const QString select = QStringLiteral("SELECT rowid, %1 FROM %2 ").arg(quoted_.join(", "), name_);
    sql_[First] = select + "WHERE rowid <= ?1 ORDER BY rowid LIMIT 1";
    sql_[Last] = select + "WHERE rowid <= ?1 ORDER BY rowid DESC LIMIT 1";
    sql_[At] = select + "WHERE rowid = ?1";
    sql_[Max] = QStringLiteral("SELECT max(rowid) FROM %1").arg(name_);
    sql_[MaxBefore] = QStringLiteral("SELECT max(rowid) FROM %1 WHERE rowid < ?").arg(name_);
    sql_[AnyTo] = QStringLiteral("SELECT EXISTS (SELECT 1 FROM %1 WHERE rowid <= ?)").arg(name_);
    sql_[Walk] = select + "WHERE rowid > ?1 AND rowid <= ?2 ORDER BY rowid";
}

TableStatements::Adding &TableStatements::Add(const QByteArray &given)
{
    const auto found = adding_.find(given);
    if (found != adding_.end())
        return found->second;
    QStringList names, marks, same;
    for (qsizetype i = 0; i < quoted_.size() && i < given.size(); ++i) {
        if (given[i] != '1')
            continue;
        names << quoted_[i];
        marks << QStringLiteral("?");
        // Compared as stored, byte for byte, whatever collation the field declares: the program
        // may lack it, and the row must hold what was given.
        same << QStringLiteral("%1 IS ?%2 COLLATE BINARY").arg(quoted_[i]).arg(names.size() + 1);
    }
    const QString insert = names.isEmpty()
                               ? QStringLiteral("INSERT OR ABORT INTO %1 DEFAULT VALUES").arg(name_)
                               : QStringLiteral("INSERT OR ABORT INTO %1 (%2) VALUES (%3)")
                                     .arg(name_, names.join(", "), marks.join(", "));
    const QString stored = QStringLiteral("SELECT EXISTS (SELECT 1 FROM %1 WHERE rowid = ?1%2)")
                               .arg(name_, same.isEmpty() ? QString() : " AND " + same.join(" AND "));
    Adding adding{std::make_unique<sqlite::Statement>(db_, insert),
                  std::make_unique<sqlite::Statement>(db_, stored)};
    return adding_.emplace(given, std::move(adding)).first->second;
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
    walk->ResetRead();
    if (!prepared_[Walk])
        prepared_[Walk] = std::move(walk);
}

std::shared_ptr<sqlite::Statement> StatementCache::Prepared(const QString &sql)
{
    const auto found = statements_.constFind(sql);
    if (found != statements_.constEnd())
        return *found;
    auto statement = std::make_shared<sqlite::Statement>(db_, sql);
    statements_.insert(sql, statement);
    return statement;
}

bool StatementCache::Knows(const QString &table) const
{
    return tables_.contains(NameKey(table));
}

const TableInfo &StatementCache::Info(const QString &table)
{
    const QString key = NameKey(table);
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

void StatementCache::Clear()
{
    tables_.clear();
    statements_.clear();
}

} // namespace platform::dao
