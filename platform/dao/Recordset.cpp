#include "platform/dao/Connection.h"
#include "platform/dao/Cursor.h"
#include "platform/dao/Errors.h"
#include "platform/dao/FileWatch.h"
#include "platform/dao/Statements.h"
#include "platform/dao/Values.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace platform::dao {

namespace {

// The rows of one table that change while a row is added to it, as the engine tells them: the
// insert of the row itself, and whatever rules of the file (triggers) do to the table's other
// rows. What the rules do to other tables (a log, a full-text index of the entries) is theirs and
// is not looked at. The engine tells every row of the table that it deletes, also where a rule
// deletes them all: the connection's statements are prepared so that the engine does not empty
// the table at once then (see StatementCache). Watches for as long as it lives.
class RowChanges
{
public:
    RowChanges(sqlite3 *db, const QString &table)
        : db_(db), table_(NameKey(table)), orderingsBefore_(StandInOrderings())
    {
        sqlite3_update_hook(db_, &RowChanges::Changed, this);
    }
    ~RowChanges() { sqlite3_update_hook(db_, nullptr, nullptr); }
    RowChanges(const RowChanges &) = delete;
    RowChanges &operator=(const RowChanges &) = delete;

    // Whether any row of the table but the one of that number was deleted, changed or added.
    bool AnyBut(qint64 added) const { return others_ || (addedRow_ && *addedRow_ != added); }
    // Whether texts were compared in an order of another program's, which the engine has only a
    // stand-in for: in an index of another table that a rule wrote to, or in a rule's condition.
    bool InAnOrderOfAnothers() const { return StandInOrderings() != orderingsBefore_; }

private:
    static void Changed(void *self, int operation, const char *database, const char *table, sqlite3_int64 row)
    {
        auto *changes = static_cast<RowChanges *>(self);
        if (std::strcmp(database, "main") != 0 || NameKey(QString::fromUtf8(table)) != changes->table_)
            return;
        // The first row added is taken as the insert's own; one that a trigger added before it
        // shows as a second row added. What becomes of the added row itself is read back after.
        if (operation == SQLITE_INSERT && !changes->addedRow_)
            changes->addedRow_ = row;
        else if (row != changes->addedRow_)
            changes->others_ = true;
    }

    sqlite3 *db_;
    QString table_;
    std::optional<qint64> addedRow_;
    bool others_ = false;
    quint64 orderingsBefore_;
};

} // namespace

Cursor::Cursor(std::shared_ptr<Connection> connection, const QString &table)
    : connection_(std::move(connection)), table_(table)
{
    version_ = connection_->Version(table);
    try {
        const TableInfo &info = connection_->Statements().Info(table);
        fields_ = info.fields;
        types_ = info.types;
        statements_ = info.statements;
        knownAt_ = connection_->TakenBack();
        // An empty table has no largest row number: the rows seen are those up to 0, none.
        const std::optional<qint64> last = sqlite::Scalar(Use(TableStatements::Max));
        lastVisible_ = last.value_or(0);
        Use(TableStatements::First).Bind(1, lastVisible_);
        if (Fetch(Use(TableStatements::First))) {
            bof_ = eof_ = false;
            anyVisible_ = true;
            firstId_ = current_;
        }
    } catch (const sqlite::Error &error) {
        connection_->Tell(error);
    }
}

Cursor::~Cursor()
{
    try {
        Close();
    } catch (const std::exception &) {
        // Closing writes nothing: a walk that cannot be ended cleanly goes with its statement.
    }
}

void Cursor::StopWalking()
{
    if (!walking_)
        return;
    walking_ = false;
    statements_->GiveBackWalk(std::move(walk_));
    connection_->UnregisterWalk(this);
}

void Cursor::Close()
{
    if (connection_) {
        connection_->AwaitCheck();
        StopWalking();
    }
    statements_.reset();
    connection_.reset();
    current_.reset();
}

void Cursor::RequireOpen() const
{
    if (connection_)
        connection_->AwaitCheck();
    if (!connection_)
        throw Error(Failure::NotOpen, QStringLiteral("The recordset on %1 is closed.").arg(table_));
}

void Cursor::RequireCurrent() const
{
    RequireOpen();
    if (!current_)
        throw Error(Failure::NoCurrentRecord, QStringLiteral("No current record."));
}

void Cursor::Read(const sqlite::Statement &query)
{
    current_ = query.Int64(0);
    TakeValues(query);
}

void Cursor::TakeValues(const sqlite::Statement &query) const
{
    values_.clear();
    for (int i = 0; i < fields_.size(); ++i)
        values_ << query.Value(i + 1);
    loaded_ = true;
}

void Cursor::MoveTo(qint64 id)
{
    StopWalking();
    current_ = id;
    loaded_ = false;
}

void Cursor::Load() const
{
    sqlite::Statement &query = (*statements_)[TableStatements::At];
    try {
        query.Bind(1, *current_);
        const bool found = query.Step();
        if (found)
            TakeValues(query);
        query.Reset();
        if (!found)
            throw Error(Failure::NoCurrentRecord, QStringLiteral("No current record."));
    } catch (const sqlite::Error &error) {
        connection_->Tell(error);
    }
}

bool Cursor::Fetch(sqlite::Statement &query)
{
    StopWalking();
    const bool found = query.Step();
    if (found)
        Read(query);
    query.Reset();
    return found;
}

bool Cursor::FetchRow(qint64 id)
{
    Use(TableStatements::At).Bind(1, id);
    return Fetch(Use(TableStatements::At));
}

bool Cursor::NothingBetween(qint64 before, qint64 added)
{
    // The row is stored by now: a failure of this question must not make the store look failed.
    try {
        // No row before the new one counts as row 0, which a recordset on an empty table saw last.
        return sqlite::Scalar(Use(TableStatements::MaxBefore).Bind(1, added)).value_or(0) == before;
    } catch (const sqlite::Error &) {
        return false;
    }
}

bool Cursor::IsEmpty()
{
    RequireOpen();
    if (!added_.empty())
        return false;
    if (Trusted())
        return !anyVisible_;
    try {
        return sqlite::Scalar(Use(TableStatements::AnyTo).Bind(1, lastVisible_)) == 0;
    } catch (const sqlite::Error &error) {
        connection_->Tell(error);
    }
}

bool Cursor::BOF() const
{
    RequireOpen();
    return bof_;
}

bool Cursor::EOF_() const
{
    RequireOpen();
    return eof_;
}

void Cursor::MoveFirst()
{
    RequireOpen();
    adding_ = false;
    if (Trusted() && firstId_) {
        MoveTo(*firstId_);
        bof_ = eof_ = false;
        return;
    }
    try {
        Use(TableStatements::First).Bind(1, lastVisible_);
        bool found = Fetch(Use(TableStatements::First));
        for (auto it = added_.begin(); !found && it != added_.end(); ++it)
            found = FetchRow(*it);
        if (!found)
            throw Error(Failure::NoCurrentRecord, QStringLiteral("No current record."));
    } catch (const sqlite::Error &error) {
        connection_->Tell(error);
    }
    bof_ = eof_ = false;
}

void Cursor::MoveLast()
{
    RequireOpen();
    adding_ = false;
    // The last row it sees is the last one it added after rows of others, or else the last of
    // its stretch, which is there for good.
    if (Trusted() && anyVisible_) {
        MoveTo(added_.empty() ? lastVisible_ : added_.back());
        bof_ = eof_ = false;
        return;
    }
    try {
        bool found = false;
        for (auto it = added_.rbegin(); !found && it != added_.rend(); ++it)
            found = FetchRow(*it);
        if (!found) {
            Use(TableStatements::Last).Bind(1, lastVisible_);
            found = Fetch(Use(TableStatements::Last));
        }
        if (!found)
            throw Error(Failure::NoCurrentRecord, QStringLiteral("No current record."));
    } catch (const sqlite::Error &error) {
        connection_->Tell(error);
    }
    bof_ = eof_ = false;
}

void Cursor::MoveNext()
{
    RequireOpen();
    if (eof_)
        throw Error(Failure::NoCurrentRecord, QStringLiteral("No current record."));
    adding_ = false;
    // Past the last row it sees there is nothing more to read.
    if (Trusted() && current_ == (added_.empty() ? lastVisible_ : added_.back())) {
        StopWalking();
        current_.reset();
        eof_ = true;
        return;
    }
    try {
        // A walk that began before the table changed reads on anew from the current row, so
        // that it sees the change.
        if (walking_ && walkVersion_ != *version_)
            StopWalking();
        if (!walking_) {
            walk_ = statements_->TakeWalk();
            walking_ = true;
            connection_->RegisterWalk(this);
            walkVersion_ = *version_;
            walk_->Bind(1, current_.value_or(0)).Bind(2, lastVisible_);
        }
        if (walk_->Step()) {
            Read(*walk_);
            return;
        }
        StopWalking();
        NextAdded();
    } catch (const sqlite::Error &error) {
        StopWalking();
        connection_->Tell(error);
    }
}

void Cursor::NextAdded()
{
    const qint64 after = current_.value_or(0);
    for (auto it = std::upper_bound(added_.begin(), added_.end(), after); it != added_.end(); ++it)
        if (FetchRow(*it))
            return;
    current_.reset();
    eof_ = true;
}

void Cursor::AddNew()
{
    RequireOpen();
    buffer_ = QVariantList(fields_.size());
    given_ = QByteArray(fields_.size(), '0');
    adding_ = true;
}

void Cursor::CancelUpdate()
{
    adding_ = false;
    buffer_.clear();
}

qsizetype Cursor::FieldIndex(const QString &field) const
{
    qsizetype index = fields_.indexOf(field);
    if (index < 0) {
        const QString key = NameKey(field);
        for (qsizetype i = 0; i < fields_.size() && index < 0; ++i)
            if (NameKey(fields_[i]) == key)
                index = i;
    }
    if (index < 0)
        throw Error(Failure::Engine, QStringLiteral("There is no field %1 in %2.").arg(field, table_));
    return index;
}

const QVariantList &Cursor::Shown() const
{
    if (adding_)
        return buffer_;
    RequireCurrent();
    if (!loaded_)
        Load();
    return values_;
}

QVariant Cursor::Value(const QString &field) const
{
    RequireOpen();
    const qsizetype index = FieldIndex(field);
    return FromStored(Shown()[index], types_[static_cast<std::size_t>(index)]);
}

void Cursor::SetValue(const QString &field, const QVariant &value)
{
    RequireOpen();
    const qsizetype index = FieldIndex(field);
    if (!adding_)
        throw Error(Failure::Engine, QStringLiteral("A value is set without AddNew."));
    buffer_[index] = ToStored(value, types_[static_cast<std::size_t>(index)], field);
    given_[index] = '1';
}

void Cursor::Update()
{
    RequireOpen();
    // The walk was bound to the rows seen so far.
    StopWalking();
    if (!adding_)
        throw Error(Failure::Engine, QStringLiteral("Update without AddNew."));
    // Added or refused, the row is no longer being added.
    adding_ = false;
    diskFailed_.reset();
    sqlite3 *h = connection_->Handle();
    // The row counts as added only when it reads back as it was given, checked in the same
    // transaction as the insert, and when nothing but its insert changed the table's rows: a
    // trigger of another program can make the insert do nothing, change the row right after it,
    // delete or change other rows, or write into an order of texts that the engine has only a
    // stand-in for, all without an error. The row is then taken back and
    // nothing of it is kept here. Inside a transaction of the caller's, the caller takes it back
    // with the rest. The insert decides its conflicts itself (it aborts), so a conflict rule in
    // the table's declaration never replaces an earlier row.
    const bool own = !connection_->InTransaction();
    StatementCache &cache = connection_->Statements();
    // A transaction of its own is begun only with the journal at its name (one of the caller's
    // looked as it began).
    if (own)
        connection_->RequireJournalAtItsName();
    OwnWrite write(*connection_);
    qint64 added = 0;
    sqlite::Statement *storedRow = nullptr;
    // A commit that failed once the row was in the file as the next start reads it.
    std::optional<sqlite::Error> commitFailed;
    // Whether what failed is the row's commit, rather than a step before it (the file's first mark,
    // which may be a write of its own, say), after which the row is in no file.
    bool committing = false;
    try {
        if (own) {
            cache.Prepared(QStringLiteral("BEGIN"))->Run();
            connection_->MarkWrite();
        }
        // A field given no value takes its default, as the file defines it.
        TableStatements::Adding &adding = statements_->Add(given_);
        sqlite::Statement &insert = *adding.insert;
        sqlite::Statement &stored = *adding.stored;
        storedRow = &stored;
        for (int i = 0, given = 0; i < buffer_.size(); ++i)
            if (given_[i] == '1')
                insert.Bind(++given, buffer_[i]);
        const int changesBefore = sqlite3_total_changes(h);
        RowChanges changes(h, table_);
        insert.Run();
        const bool inserted = sqlite3_changes(h) == 1;
        // A rule of the file that changed other rows as well (wrote a log, say) leaves the cursor
        // nothing it knows of the rows without asking.
        if (sqlite3_total_changes(h) - changesBefore != 1)
            rowsChangedByFile_ = true;
        added = sqlite3_last_insert_rowid(h);
        const bool othersChanged = changes.AnyBut(added);
        const bool unknownOrder = changes.InAnOrderOfAnothers();
        stored.Bind(1, added);
        for (int i = 0, given = 1; i < buffer_.size(); ++i)
            if (given_[i] == '1')
                stored.Bind(++given, buffer_[i]);
        const bool kept = !othersChanged && !unknownOrder && inserted && sqlite::Scalar(stored) == 1;
        if (!kept) {
            if (own)
                cache.Prepared(QStringLiteral("ROLLBACK"))->Run();
            const Failure failure = unknownOrder    ? Failure::UnknownOrder
                                    : othersChanged ? Failure::OthersChanged
                                                    : Failure::NotAdded;
            // Inside a transaction of the caller's, the row and what the rules did with it are
            // the caller's to keep or take back.
            throw Error(failure, Describe(failure, connection_->Path()));
        }
        if (own) {
            committing = true;
            cache.Prepared(QStringLiteral("COMMIT"))->Run();
        }
    } catch (const sqlite::Error &error) {
        // A transaction of its own that the engine did not end already is taken back; the
        // failure is what the clerk is told. A commit that failed only once the row was in the
        // file (its journal's last sync, say) is judged by what the file holds, below.
        const FileWatch *watch = FileWatch::Of(h);
        if (!committing || connection_->InTransaction() || !watch || !watch->CommitInFile()) {
            if (own && connection_->InTransaction())
                sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
            connection_->Fail(error);
        }
        commitFailed = error;
    }
    // The row is confirmed once the file on the disk is seen to be the one it was written to, and
    // told by what the file holds for the next start to read, whatever the disk failed after.
    if (own)
        diskFailed_ = connection_->ConfirmStored(write, commitFailed ? &*commitFailed : nullptr,
                                                 [&] { sqlite::Scalar(*storedRow); });
    if (added <= lastVisible_ || (!added_.empty() && added <= added_.back())) {
        // A number used before (the last rows were deleted elsewhere): seen in place.
        if (added > lastVisible_)
            added_.insert(std::upper_bound(added_.begin(), added_.end(), added), added);
    } else if (added_.empty() && (added == lastVisible_ + 1 || NothingBetween(lastVisible_, added))) {
        // No row stands between the last one it saw and the new one (right after it there is no
        // room for any): the rows it sees stay one stretch.
        lastVisible_ = added;
    } else {
        // Rows added elsewhere in between stay out of it.
        added_.push_back(added);
    }
    // The new row is its first when it saw none, or when it took a number before the first.
    if (!anyVisible_ || (firstId_ && added < *firstId_))
        firstId_ = added;
    anyVisible_ = true;
    // A walk of another recordset on the table reads on anew from its current row.
    ++*version_;
    buffer_.clear();
}

// ---------------------------------------------------------------------------------------------
// Recordset

Recordset::Recordset(std::unique_ptr<Cursor> cursor) : cursor_(std::move(cursor)) {}

Recordset::~Recordset() = default;

bool Recordset::IsEmpty()
{
    return cursor_->IsEmpty();
}

bool Recordset::BOF() const
{
    return cursor_->BOF();
}

bool Recordset::EOF_() const
{
    return cursor_->EOF_();
}

void Recordset::MoveFirst()
{
    cursor_->MoveFirst();
}

void Recordset::MoveLast()
{
    cursor_->MoveLast();
}

void Recordset::MoveNext()
{
    cursor_->MoveNext();
}

void Recordset::AddNew()
{
    cursor_->AddNew();
}

void Recordset::Update()
{
    cursor_->Update();
}

void Recordset::CancelUpdate()
{
    cursor_->CancelUpdate();
}

const std::optional<DiskFailedAfterStore> &Recordset::DiskFailedAfterUpdate() const
{
    return cursor_->DiskFailedAfterUpdate();
}

QVariant Recordset::Value(const QString &field) const
{
    return cursor_->Value(field);
}

void Recordset::SetValue(const QString &field, const QVariant &value)
{
    cursor_->SetValue(field, value);
}

void Recordset::Close()
{
    cursor_->Close();
}

bool Recordset::IsOpen() const
{
    return cursor_->IsOpen();
}

} // namespace platform::dao
