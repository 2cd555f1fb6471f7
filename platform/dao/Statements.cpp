#include "platform/dao/Internal.h"
#include "platform/dao/Values.h"

namespace platform::dao {

TableStatements::TableStatements(sqlite3 *db, const QString &table, const QStringList &fields) : db_(db)
{
    const QString name = sqlite::QuoteName(table);
    QStringList quoted, marks;
    for (const QString &field : fields) {
        quoted << sqlite::QuoteName(field);
        marks << QStringLiteral("?");
    }
    const QString select = QStringLiteral("SELECT rowid, %1 FROM %2 ").arg(quoted.join(", "), name);
    sql_[First] = select + "WHERE rowid <= ?1 ORDER BY rowid LIMIT 1";
    sql_[Last] = select + "WHERE rowid <= ?1 ORDER BY rowid DESC LIMIT 1";
    sql_[At] = select + "WHERE rowid = ?1";
    sql_[Max] = QStringLiteral("SELECT max(rowid) FROM %1").arg(name);
    sql_[MaxBefore] = QStringLiteral("SELECT max(rowid) FROM %1 WHERE rowid < ?").arg(name);
    sql_[AnyTo] = QStringLiteral("SELECT EXISTS (SELECT 1 FROM %1 WHERE rowid <= ?)").arg(name);
    sql_[Insert] =
        QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(name, quoted.join(", "), marks.join(", "));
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

std::shared_ptr<sqlite::Statement> StatementCache::Prepared(const QString &sql)
{
    const auto found = statements_.constFind(sql);
    if (found != statements_.constEnd())
        return *found;
    auto statement = std::make_shared<sqlite::Statement>(db_, sql);
    statements_.insert(sql, statement);
    return statement;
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
