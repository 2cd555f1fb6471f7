#include "platform/dao/BesideNames.h"
#include "platform/dao/Connection.h"
#include "platform/dao/Cursor.h"
#include "platform/dao/Errors.h"
#include "platform/dao/FileChecks.h"
#include "platform/dao/FileWatch.h"
#include "platform/dao/Format.h"
#include "platform/dao/Journal.h"
#include "platform/dao/Statements.h"
#include "platform/dao/Values.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>
#include <vector>

namespace platform::dao {

namespace {

// Runs a change of the file's tables as a write of the program's own, after a look at the file:
// in a transaction of its own that gives the file a new write mark, taken back whole when it
// fails, and confirmed once it has reached the file. Inside a transaction of the caller's, it is
// part of that one.
void WriteTables(Connection &connection, const QString &sql)
{
    connection.RequireAsLeft();
    connection.RequireJournalAtItsName();
    OwnWrite write(connection);
    sqlite3 *handle = connection.Handle();
    const bool own = !connection.InTransaction();
    try {
        if (own) {
            sqlite::Exec(handle, "BEGIN");
            connection.MarkWrite();
        }
        sqlite::Statement(handle, sql).Run();
        if (own)
            sqlite::Exec(handle, "COMMIT");
    } catch (const sqlite::Error &error) {
        if (own && connection.InTransaction())
            sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr);
        connection.SchemaChanged();
        connection.Fail(error);
    }
    connection.SchemaChanged();
    if (own)
        write.Confirm();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Connection

Connection::Connection(sqlite3 *db, const QString &path) : db_(db), path_(path), statements_(db) {}

Connection::~Connection()
{
    // A check still reading the file is cut short: its verdict is no longer wanted.
    StopCheck();
    statements_.Clear();
    // A write refused part way, once someone else had written the file, left its journal, which
    // goes where it belongs to a file that is no longer there (rule 8, Journal.h). Which journal
    // that is is taken before closing.
    const FileWatch *watch = FileWatch::Of(db_);
    const bool abandoned = watch && watch->MetOtherWrite();
    const JournalOwner owner =
        watch ? JournalOwner{watch->PlannedMark(), watch->Device(), watch->Inode()} : JournalOwner{};
    const QByteArray name = EngineFileName(db_);
    // The engine removes its journal as it closes the file. Where the file at the path is no longer
    // the one it has open as the program's own last write left it (a backup put back with its
    // journal, copied over the two in place or moved in), the journal at the journal's name may be
    // the one that came with it: it goes only where it holds nothing to take back, and is otherwise
    // left for the next start to judge (rule 14, Journal.h).
    if (started_ && watch && LookAtFile() != Look::AsLeft)
        RemoveOnlyCleared(name.toStdString() + JournalSuffix, judged_);
    // Nothing can be done about a close that fails at release: every change was committed or
    // taken back before, and close_v2 finishes the closing once the last statement is gone.
    sqlite3_close_v2(db_);
    ReleaseTimeHandle();
    if (abandoned)
        RemoveAbandonedJournal(name, owner);
}

void Connection::Closed()
{
    db_ = nullptr;
}

bool Connection::InTransaction() const
{
    return !sqlite3_get_autocommit(db_);
}

void Connection::Fail(const sqlite::Error &error)
{
    // The engine's writes were refused because someone else wrote the file meanwhile: that, not
    // the refusal, is what happened.
    FileWatch *watch = FileWatch::Of(db_);
    if (watch && watch->MetOtherWrite())
        throw Error(Failure::ChangedDuringWrite, Describe(Failure::ChangedDuringWrite, path_));
    // Or refused for want of the journal at its name, which is told with what stands there (rule
    // 12, Journal.h). Where what stood there is gone by this look, and the journal is at its name
    // again (made again where nothing stood), it stood there for a moment: that, not the refusal it
    // caused, is what happened, and the next try writes.
    if (watch && watch->TakeJournalRefusal()) {
        RequireJournalAtItsName();
        const QString journal = QFile::decodeName(QByteArray::fromStdString(watch->Name() + JournalSuffix));
        throw InTheWay(path_, Obstacle{journal, Obstacle::OtherFile},
                       QStringLiteral("It stood there for a moment as Kestrova wrote, and is gone again. "
                                      "Kestrova has written nothing to %1 while it stood there, and the "
                                      "journal is at its name again: try again.")
                           .arg(QDir::toNativeSeparators(path_)));
    }
    Tell(error);
}

std::optional<DiskFailedAfterStore> Connection::ConfirmStored(OwnWrite &write,
                                                              const sqlite::Error *commitFailed,
                                                              const std::function<void()> &readAgain)
{
    FileWatch *watch = FileWatch::Of(db_);
    std::optional<DiskFailedAfterStore> failed;
    if (commitFailed) {
        // The engine's failure, in its own words and the system's: the engine's error where it
        // took one in this write, or else the refusal the watch kept in it.
        const int own =
            watch ? watch->WithOwnSystemError(*commitFailed).systemError() : commitFailed->systemError();
        const int refusal = watch ? watch->TakeSystemRefusal() : 0;
        const int number = own != 0 ? own : refusal;
        failed = DiskFailedAfterStore{
            number != 0 ? QStringLiteral("%1: %2").arg(commitFailed->message(),
                                                       QString::fromLocal8Bit(std::strerror(number)))
                        : commitFailed->message(),
            false, number};
        // The file was synced with the write in it, and the journal that would take it back was
        // cleared after: no start takes the write back. The engine's next read takes the file up
        // as a start does, syncing the journal again first, its cleared header written again
        // before the sync where one that failed covered it; where that sync goes through, the
        // cleared journal is on the disk, and a power cut keeps the write.
        try {
            readAgain();
        } catch (const sqlite::Error &) {
        }
        failed->lasting = watch && watch->CommitLasting();
    }
    // A look that the disk fails to read says nothing of who wrote the file, and the write is in
    // the file the engine holds: it is tried once more, and where it fails again the write stands,
    // told with the disk's failure.
    int readError = SQLITE_OK;
    Look look = write.Settle(&readError);
    if (look != Look::AsLeft && readError != SQLITE_OK) {
        if (!failed)
            failed = DiskFailedAfterStore{QString::fromUtf8(sqlite3_errstr(readError)), true};
        look = SettleOwnWrite(&readError);
    }
    if (watch)
        watch->TakeFailedReads();
    if (look != Look::AsLeft && readError == SQLITE_OK)
        throw Error(Failure::ChangedDuringWrite, Describe(Failure::ChangedDuringWrite, path_));
    return failed;
}

void Connection::Tell(const sqlite::Error &error)
{
    // The disk failed a read of the file since the failures were last taken (as the program's
    // write began, for one): the engine may tell that as a damaged file, but it is the disk's
    // failure.
    FileWatch *watch = FileWatch::Of(db_);
    if (watch && watch->TakeFailedReads() > 0 && (error.code() & 0xff) == SQLITE_CORRUPT)
        Rethrow(DiskReadError(), path_);
    // A write that the system refused as the engine committed is told by the engine's own code
    // alone: the system's error for it, kept by the watch, tells why (a disk made read-only as the
    // program runs, say, which no retry mends until it takes writes again).
    Rethrow(watch ? watch->WithSystemRefusal(error) : error, path_);
}

void Connection::SchemaChanged()
{
    statements_.Clear();
}

void Connection::TransactionEnded()
{
    ++takenBack_;
    for (const auto &version : std::as_const(versions_))
        ++*version;
    SchemaChanged();
}

std::shared_ptr<quint64> Connection::Version(const QString &table)
{
    std::shared_ptr<quint64> &version = versions_[NameKey(table)];
    if (!version)
        version = std::make_shared<quint64>(1);
    return version;
}

void Connection::RegisterWalk(Cursor *cursor)
{
    walking_.push_back(cursor);
}

void Connection::UnregisterWalk(Cursor *cursor)
{
    std::erase(walking_, cursor);
}

void Connection::StopWalks()
{
    while (!walking_.empty())
        walking_.back()->StopWalking();
}

// ---------------------------------------------------------------------------------------------
// Database

Database::Database(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {}

Database::~Database() = default;

void Database::Raise(const sqlite::Error &error) const
{
    connection_->Fail(error);
}

sqlite3 *Database::Handle() const
{
    connection_->AwaitCheck();
    return connection_->Handle();
}

void Database::RequireNameFree(const QString &table)
{
    connection_->AwaitCheck();
    try {
        sqlite::Statement other(
            connection_->Handle(),
            QStringLiteral("SELECT type FROM sqlite_master WHERE type IN ('view', 'index') "
                           "AND name = ? COLLATE NOCASE"));
        if (other.Bind(1, table).Step()) {
            const QString kind = other.Value(0).toString() == QLatin1String("view")
                                     ? QStringLiteral("a view")
                                     : QStringLiteral("an index");
            throw Error(Failure::NotATable,
                        Describe(Failure::NotATable, connection_->Path(),
                                 QStringLiteral("%1 is %2, not a table.").arg(table, kind)));
        }
    } catch (const sqlite::Error &error) {
        connection_->Fail(error);
    }
}

bool Database::BelongsToUs()
{
    connection_->AwaitCheck();
    try {
        sqlite::Statement id(connection_->Handle(), QStringLiteral("PRAGMA application_id"));
        if (id.Step() && id.Int64(0) == ApplicationId)
            return true;
        id.Reset();
        sqlite::Statement tables(
            connection_->Handle(),
            QStringLiteral("SELECT EXISTS (SELECT 1 FROM sqlite_master WHERE type = 'table')"));
        return Scalar(tables) == 0;
    } catch (const sqlite::Error &error) {
        connection_->Fail(error);
    }
}

bool Database::HasTable(const QString &name)
{
    connection_->AwaitCheck();
    // In a file held alone, a table whose fields were read is there until this connection makes
    // or drops a table, which forgets what was read.
    if (connection_->HeldAlone() && connection_->Statements().Knows(name))
        return true;
    try {
        const auto query = connection_->Statements().Prepared(
            QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE"));
        return Scalar(query->Bind(1, name)) == 1;
    } catch (const sqlite::Error &error) {
        connection_->Fail(error);
    }
}

void Database::AppendTableDef(const TableDef &def)
{
    connection_->AwaitCheck();
    if (HasTable(def.Name()))
        throw Error(Failure::AlreadyExists, QStringLiteral("The table %1 exists already.").arg(def.Name()));
    // A view or an index of another program that has the table's name is told as such, before
    // anything is written.
    RequireNameFree(def.Name());
    connection_->StopWalks();
    QStringList columns;
    for (const Field &field : def.Fields())
        columns << sqlite::QuoteName(field.Name) + ' ' + TypeName(field.Type);
    WriteTables(
        *connection_,
        QStringLiteral("CREATE TABLE %1 (%2)").arg(sqlite::QuoteName(def.Name()), columns.join(", ")));
}

void Database::DeleteTableDef(const QString &name)
{
    connection_->AwaitCheck();
    if (!HasTable(name))
        throw Error(Failure::NoSuchTable, QStringLiteral("There is no table %1.").arg(name));
    ++*connection_->Version(name);
    // Statements still open would keep the table from being dropped.
    connection_->StopWalks();
    connection_->SchemaChanged();
    WriteTables(*connection_, QStringLiteral("DROP TABLE %1").arg(sqlite::QuoteName(name)));
}

std::unique_ptr<Recordset> Database::OpenRecordset(const QString &table, RecordsetType)
{
    connection_->AwaitCheck();
    if (!HasTable(table))
        throw Error(Failure::NoSuchTable, QStringLiteral("There is no table %1.").arg(table));
    return std::make_unique<Recordset>(std::make_unique<Cursor>(connection_, table));
}

void Database::BeginTrans()
{
    connection_->AwaitCheck();
    connection_->RequireAsLeft();
    connection_->RequireJournalAtItsName();
    // A transaction that fails to begin ends the program's write with it.
    OwnWrite write(*connection_);
    try {
        sqlite::Exec(connection_->Handle(), "BEGIN");
    } catch (const sqlite::Error &error) {
        connection_->Fail(error);
    }
    try {
        connection_->MarkWrite();
    } catch (const sqlite::Error &error) {
        sqlite3_exec(connection_->Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        connection_->Fail(error);
    }
}

void Database::CommitTrans()
{
    connection_->AwaitCheck();
    OwnWrite write(*connection_);
    try {
        sqlite::Exec(connection_->Handle(), "COMMIT");
    } catch (const sqlite::Error &error) {
        // A commit the engine has given up on took the transaction back with it.
        if (!InTransaction())
            connection_->TransactionEnded();
        connection_->Fail(error);
    }
    write.Confirm();
}

void Database::Rollback()
{
    connection_->AwaitCheck();
    connection_->StopWalks();
    const OwnWrite write(*connection_);
    // The engine may already have taken the transaction back on a failure of its own; what the
    // recordsets rest on is made anew all the same.
    int rc = SQLITE_OK;
    if (InTransaction())
        rc = sqlite3_exec(connection_->Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    connection_->TransactionEnded();
    if (rc != SQLITE_OK)
        connection_->Fail(sqlite::Failed(connection_->Handle(), rc));
}

bool Database::InTransaction() const
{
    return connection_->InTransaction();
}

} // namespace platform::dao
