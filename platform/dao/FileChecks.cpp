// What tells whether a file can be used, read from the file itself: its header (cut short,
// damaged, written by a newer engine, kept with a write-ahead log), whether a table takes and gives
// back what the program stores in it, and whether anything stands where the engine keeps files of
// its own beside it.
#include "platform/dao/FileChecks.h"
#include "platform/dao/Connection.h"
#include "platform/dao/Errors.h"
#include "platform/dao/FileWatch.h"
#include "platform/dao/Format.h"
#include "platform/dao/Log.h"
#include "platform/dao/Values.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::dao {

// The engine's own handle on the open file, or none.
sqlite3_file *EngineFile(sqlite3 *handle)
{
    sqlite3_file *file = nullptr;
    if (!handle || sqlite3_file_control(handle, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
        !file || !file->pMethods)
        return nullptr;
    return file;
}

QByteArray EngineFileName(sqlite3 *handle)
{
    const char *name = handle ? sqlite3_db_filename(handle, "main") : nullptr;
    return name ? QByteArray(name) : QByteArray();
}

// Reads the file's header through the engine's own handle on the file: a handle of our own
// would, once closed, end the locks the process holds on the file. False when the file holds no
// database header.
bool ReadHeader(sqlite3 *handle, unsigned char (&header)[HeaderSize])
{
    const FileWatch *watch = FileWatch::Of(handle);
    if (!watch || !watch->ReadDisk(header))
        return false;
    return IsDatabaseHeader(header);
}

// Why the file's length does not fit the pages it holds, or nothing when it does: it ends part
// way through a page, or short of the page count its header gives where that count is valid (the
// header's "valid for" number equals its change counter). The engine reads the missing bytes of a
// file cut short as zeros, and its checks find nothing wrong, so an entry near the end would read
// otherwise than stored. Where the count is valid, a file that goes on part way into a page past
// its last one was not cut: something was added to its end, which the engine never does, and which
// its next pages would be written over. A file that the engine reads with a log is judged with it
// (rule 20, Log.h).
QString CutShort(sqlite3 *handle)
{
    unsigned char header[HeaderSize] = {};
    sqlite3_file *file = EngineFile(handle);
    sqlite3_int64 size = 0;
    if (!ReadHeader(handle, header) || file->pMethods->xFileSize(file, &size) != SQLITE_OK)
        return {};
    const qint64 pageSize = PageSizeOf(header);
    if (pageSize < MinPageSize)
        return {};
    const LengthWithLog judged = JudgeLengthWithLog(EngineFileName(handle), header, size);
    // A log that the disk fails to give is not judged: the engine's own reads of it meet the same
    // disk, and tell it as the disk's failure.
    if (judged.verdict != LengthWithLog::Alone)
        return judged.why;
    const quint32 pages = NumberAt(header, PageCountAt);
    const bool countValid = NumberAt(header, VersionValidForAt) == NumberAt(header, ChangeCounterAt);
    const bool counted = !KeepsALog(header) && countValid && pages > 0;
    const qint64 held = static_cast<qint64>(pages) * pageSize;
    if (size % pageSize != 0) {
        if (counted && size > held)
            return QStringLiteral(
                       "The file goes on for %1 bytes past the end of its last page: something was "
                       "added to its end.")
                .arg(size - held);
        return counted ? QStringLiteral("The file ends part way through a page: it was cut short.")
                       : QStringLiteral("The file ends part way through a page: it was cut short, or "
                                        "something was added to its end.");
    }
    if (counted && held > size)
        return QStringLiteral("The file holds %1 of the %2 pages it counts: it was cut short.")
            .arg(size / pageSize)
            .arg(pages);
    return {};
}

namespace {

// Whether a header holds what the header of every database file holds, whatever version of the
// engine wrote it: a page size that is a power of two from MinPageSize to MaxPageSize, write and
// read versions other than 0, the fixed payload fractions, and at least MinUsablePageBytes of each
// page left for the engine's use. Only a header that does can tell of a newer format: a damaged
// one holds anything in its version bytes, and the engine refuses such a header before it opens
// the file.
bool SoundHeader(const unsigned char (&header)[HeaderSize])
{
    const quint32 pageSize = PageSizeOf(header);
    return pageSize >= MinPageSize && (pageSize & (pageSize - 1)) == 0 && header[WriteVersionAt] != 0 &&
           header[ReadVersionAt] != 0 &&
           std::memcmp(header + PayloadFractionsAt, PayloadFractions, sizeof PayloadFractions) == 0 &&
           pageSize - header[ReservedBytesAt] >= MinUsablePageBytes;
}

} // namespace

QString DamagedHeader(sqlite3 *handle)
{
    unsigned char header[HeaderSize] = {};
    if (!ReadHeader(handle, header) || SoundHeader(header))
        return {};
    return QStringLiteral("The file begins as a database, but the rest of its header (its first 100 bytes) "
                          "holds values that no database file has.");
}

// Whether the file's header says that a newer version of the engine wrote it, in a format this
// one cannot write or read: a write or read version above VersionLog, or a schema format above
// MaxSchemaFormat.
bool MadeByNewerEngine(sqlite3 *handle)
{
    unsigned char header[HeaderSize] = {};
    if (!ReadHeader(handle, header))
        return false;
    return header[WriteVersionAt] > VersionLog || header[ReadVersionAt] > VersionLog ||
           NumberAt(header, SchemaFormatAt) > MaxSchemaFormat;
}

namespace {

// Whether a field declared with the type can hold the values the program gives a field of the
// wanted type: a moment is given as text, a postcode as a whole number. The file keeps a value
// as its field's declared type makes it: a postcode given to a field declared as text is kept as
// its digits ("800"), one given to a field declared REAL as a number with a fraction (800.0), and
// both read back and are counted as the postcode. A moment given to a field declared as a number
// would be kept as no moment at all. A strict table takes only values of its declared type, or
// what converts to it without loss.
bool Holds(const QString &declared, bool strict, FieldType wanted)
{
    const QString upper = declared.trimmed().toUpper();
    if (strict) {
        if (upper == QLatin1String("ANY"))
            return true;
        if (wanted == dbDate)
            return upper == QLatin1String("TEXT");
        return upper == QLatin1String("INT") || upper == QLatin1String("INTEGER") ||
               upper == QLatin1String("REAL") || upper == QLatin1String("TEXT");
    }
    const FieldType type = TypeOf(declared);
    if (wanted == dbDate)
        return type == dbDate || type == dbUntyped;
    return type != dbDate;
}

// The field of the table that a row giving only the fields listed leaves without the value it
// must have, or nothing. The engine is asked rather than the table's declaration read, since what
// a declaration makes of a key or a default has turns of its own: such a row is added and taken
// back at once, with the file's triggers held off, as they would run another program's rules on
// a row that is never kept. Only a missing value counts here: a check of the values or a unique
// field refuses some rows, not every one, and is told when it does.
QString FieldLeftWithoutValue(sqlite3 *handle, const QString &table, const std::vector<Field> &fields)
{
    QStringList names, marks;
    for (const Field &field : fields) {
        names << sqlite::QuoteName(field.Name);
        marks << QStringLiteral("?");
    }
    int triggers = 1;
    sqlite3_db_config(handle, SQLITE_DBCONFIG_ENABLE_TRIGGER, -1, &triggers);
    sqlite3_db_config(handle, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    const auto restore = qScopeGuard([&] {
        if (!sqlite3_get_autocommit(handle))
            sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_db_config(handle, SQLITE_DBCONFIG_ENABLE_TRIGGER, triggers, nullptr);
    });
    QString unfilled;
    try {
        // Taken back whole, the transaction writes nothing to the file, not even its change
        // counter.
        sqlite::Exec(handle, "BEGIN");
        sqlite::Statement insert(handle,
                                 QStringLiteral("INSERT OR ABORT INTO %1 (%2) VALUES (%3)")
                                     .arg(sqlite::QuoteName(table), names.join(", "), marks.join(", ")));
        for (std::size_t i = 0; i < fields.size(); ++i)
            insert.Bind(static_cast<int>(i) + 1, fields[i].Type == dbDate
                                                     ? QVariant(QStringLiteral("2000-01-01 00:00:00"))
                                                     : QVariant(0));
        insert.Run();
    } catch (const sqlite::Error &error) {
        // "NOT NULL constraint failed: Survey.Till", the field's name as the table declares it.
        if (error.code() == SQLITE_CONSTRAINT_NOTNULL) {
            const QString message = error.message();
            const QString marker = QStringLiteral(": %1.").arg(table);
            const qsizetype at = message.indexOf(marker, 0, Qt::CaseInsensitive);
            unfilled = at < 0 ? message.section(QStringLiteral(": "), 1) : message.mid(at + marker.size());
        }
    }
    return unfilled;
}

} // namespace

void Database::RequireFields(const QString &table, const std::vector<Field> &fields)
{
    connection_->AwaitCheck();
    const auto refuse = [&](const QString &why) {
        return Error(Failure::UnusableTable, Describe(Failure::UnusableTable, connection_->Path(), why));
    };
    try {
        sqlite::Statement kind(connection_->Handle(),
                               QStringLiteral("SELECT type, wr, strict FROM pragma_table_list "
                                              "WHERE schema = 'main' AND name = ? COLLATE NOCASE"));
        if (!kind.Bind(1, table).Step())
            throw Error(Failure::NoSuchTable, QStringLiteral("There is no table %1.").arg(table));
        const QString type = kind.Value(0).toString();
        const bool withoutRowIds = kind.Int64(1) != 0, strict = kind.Int64(2) != 0;
        kind.Reset();
        // The recordsets find their rows by row id.
        if (type == QLatin1String("virtual"))
            throw refuse(QStringLiteral("%1 is a virtual table, a kind of table that Kestrova cannot use.")
                             .arg(table));
        if (type != QLatin1String("table"))
            throw refuse(QStringLiteral("%1 is not a table that Kestrova can use.").arg(table));
        if (withoutRowIds)
            throw refuse(
                QStringLiteral("%1 is a table without row ids, a kind of table that Kestrova cannot use.")
                    .arg(table));

        sqlite::Statement columns(connection_->Handle(),
                                  QStringLiteral("SELECT name, type, hidden, \"notnull\" OR pk > 0 "
                                                 "FROM pragma_table_xinfo(?)"));
        columns.Bind(1, table);
        struct Column
        {
            QString name;
            QString type;
            bool computed;
            // Declared to take no row without a value, or part of a key: whether it does is the
            // engine's to say.
            bool bound;
        };
        QHash<QString, Column> found;
        while (columns.Step())
            found.insert(NameKey(columns.Value(0).toString()),
                         Column{columns.Value(0).toString(), columns.Value(1).toString(),
                                columns.Int64(2) != 0, columns.Int64(3) != 0});
        columns.Reset();
        for (const Field &field : fields) {
            const auto column = found.constFind(NameKey(field.Name));
            if (column == found.cend())
                throw refuse(QStringLiteral("%1 has no field %2.").arg(table, field.Name));
            if (column->computed)
                throw refuse(QStringLiteral(
                                 "The field %2 of %1 is worked out by the file, so Kestrova cannot fill it.")
                                 .arg(table, field.Name));
            if (!Holds(column->type, strict, field.Type))
                throw refuse(QStringLiteral("The field %2 of %1 is declared %3, so it cannot hold %4.")
                                 .arg(table, field.Name, column->type.trimmed(),
                                      field.Type == dbDate ? QStringLiteral("a date and time")
                                                           : QStringLiteral("a whole number")));
        }
        // Every entry goes into every index of the table, in the index's order. An order of texts
        // that another program defined (a collation) is not the program's: the engine would put
        // the entry where a stand-in order has it, and the index would be out of order for good.
        sqlite::Statement orders(
            connection_->Handle(),
            QStringLiteral(
                "SELECT list.name, list.origin, info.name, info.coll FROM pragma_index_list(?) AS list "
                "JOIN pragma_index_xinfo(list.name) AS info WHERE info.coll IS NOT NULL "
                "AND upper(info.coll) NOT IN ('BINARY', 'NOCASE', 'RTRIM') LIMIT 1"));
        if (orders.Bind(1, table).Step()) {
            const QString index = orders.Value(0).toString(), origin = orders.Value(1).toString(),
                          field = orders.Value(2).toString(), order = orders.Value(3).toString();
            orders.Reset();
            const QString kept =
                origin == QLatin1String("c")
                    ? QStringLiteral("The index %1 of %2 sorts its entries").arg(index, table)
                    : QStringLiteral("%1 keeps the field %2 unique by sorting its texts").arg(table, field);
            throw refuse(
                QStringLiteral("%1 in the order %2, which the program that made it defined and Kestrova "
                               "does not have: no entry could be added without putting it out of order.")
                    .arg(kept, order));
        }
        orders.Reset();
        // Every entry would be refused by a field that must have a value the program never gives.
        // Only a field declared not to go without a value, or part of a key, can be one: where
        // the program fills every such field (its own tables have none), the engine is not asked.
        const bool mayNeedValue = std::any_of(found.cbegin(), found.cend(), [&](const Column &column) {
            return column.bound && !column.computed &&
                   std::none_of(fields.begin(), fields.end(), [&](const Field &field) {
                       return NameKey(field.Name) == NameKey(column.name);
                   });
        });
        const QString unfilled =
            mayNeedValue ? FieldLeftWithoutValue(connection_->Handle(), table, fields) : QString();
        if (!unfilled.isEmpty())
            throw refuse(QStringLiteral("The field %2 of %1 must have a value in every row, and Kestrova "
                                        "has none to give it.")
                             .arg(table, unfilled));
    } catch (const sqlite::Error &error) {
        connection_->Fail(error);
    }
}

} // namespace platform::dao
