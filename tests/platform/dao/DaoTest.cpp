#include "platform/dao/Dao.h"

#include "QtPrinters.h"

#include "FileTestSupport.h"
#include "ScopedSetting.h"
#include "platform/Sqlite.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <optional>

namespace {

using namespace platform::dao;
namespace sqlite = platform::sqlite;

// The codes of the rows a recordset sees, in its order, walked from its first row.
std::vector<int> Codes(Recordset &rs)
{
    std::vector<int> codes;
    if (rs.IsEmpty())
        return codes;
    for (rs.MoveFirst(); !rs.EOF_(); rs.MoveNext())
        codes.push_back(rs.Value("Code").toInt());
    return codes;
}

// Every recordset case runs on a file opened for this program alone, as the program opens its
// survey, where the recordsets take what they know of the rows without asking the file again,
// and on a file opened shared, where they ask every time.
class DaoRecordset : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        db = Database::Create(dir.filePath("t.db"), ";LANGID=0x0409;CP=1252;COUNTRY=0");
        TableDef def = db->CreateTableDef("Counters");
        def.AppendField(def.CreateField("Code", dbInteger));
        def.AppendField(def.CreateField("Sales", dbLong));
        db->AppendTableDef(def);
        if (GetParam() == dbOpenExclusive) {
            db.reset();
            db = Database::Open(dir.filePath("t.db"), dbOpenExclusive);
        }
    }

    void AddRows(int count)
    {
        auto rs = db->OpenRecordset("Counters", dbOpenDynaset);
        for (int k = 1; k <= count; ++k) {
            rs->AddNew();
            rs->SetValue("Code", k);
            rs->SetValue("Sales", 0);
            rs->Update();
        }
    }

    // The codes of the rows of a table, as a recordset opened now sees them.
    std::vector<int> CodesIn(const QString &table) { return Codes(*db->OpenRecordset(table, dbOpenDynaset)); }

    QTemporaryDir dir;
    std::shared_ptr<Database> db;
};

TEST_P(DaoRecordset, EmptyRecordsetIsAtBothEnds)
{
    auto rs = db->OpenRecordset("Counters", dbOpenDynaset);
    EXPECT_TRUE(rs->IsEmpty());
    EXPECT_TRUE(rs->BOF());
    EXPECT_TRUE(rs->EOF_());
    EXPECT_THROW(rs->MoveFirst(), Error);
    EXPECT_THROW(rs->Value("Code"), Error);
}

TEST_P(DaoRecordset, WalksRowsInTheOrderAdded)
{
    AddRows(3);
    auto rs = db->OpenRecordset("Counters", dbOpenDynaset);
    EXPECT_FALSE(rs->IsEmpty());
    std::vector<int> codes;
    while (!rs->EOF_()) {
        codes.push_back(rs->Value("Code").toInt());
        rs->MoveNext();
    }
    EXPECT_EQ(codes, (std::vector<int>{1, 2, 3}));
    EXPECT_THROW(rs->MoveNext(), Error);
    rs->MoveLast();
    EXPECT_EQ(rs->Value("Code").toInt(), 3);
    rs->MoveNext();
    EXPECT_TRUE(rs->EOF_());
}

TEST_P(DaoRecordset, ValuesTheFieldCannotHoldAreRefused)
{
    auto rs = db->OpenRecordset("Counters", dbOpenDynaset);
    rs->AddNew();
    const struct
    {
        const char *field;
        QVariant value;
        bool accepted;
    } cases[] = {
        {"Code", "0800", true},      {"Code", "32767", true},
        {"Code", "32768", false},    {"Code", "", false},
        {"Code", "8a", false},       {"Code", -5, true},
        {"Sales", 2147483647, true}, {"Sales", QVariant(qint64(1) << 31), false},
    };
    for (const auto &c : cases) {
        if (c.accepted)
            EXPECT_NO_THROW(rs->SetValue(c.field, c.value)) << c.value.toString().toStdString();
        else
            EXPECT_THROW(rs->SetValue(c.field, c.value), Error) << c.value.toString().toStdString();
    }
    rs->SetValue("Code", "0800");
    rs->Update();
    rs->MoveFirst();
    EXPECT_EQ(rs->Value("Code").toInt(), 800);
}

// A row that the file sets aside without an error (a trigger of another program that ignores
// it) is a failure of Update, told with the file's path; the recordset keeps no trace of it and
// goes on adding rows.
TEST_P(DaoRecordset, ARowTheFileSetsAsideIsNotAdded)
{
    AddRows(1);
    sqlite::Exec(db->Handle(), "CREATE TRIGGER aside BEFORE INSERT ON Counters WHEN NEW.Code = 2 "
                               "BEGIN SELECT RAISE(IGNORE); END");
    auto rs = db->OpenRecordset("Counters", dbOpenDynaset);
    for (const int code : {2, 3, 2, 4}) {
        SCOPED_TRACE(code);
        rs->AddNew();
        rs->SetValue("Code", code);
        rs->SetValue("Sales", 0);
        if (code == 2) {
            try {
                rs->Update();
                ADD_FAILURE() << "Update took a row that was set aside";
            } catch (const Error &error) {
                EXPECT_EQ(error.failure(), Failure::NotAdded);
                EXPECT_TRUE(error.message().contains(dir.filePath("t.db"))) << error.message().toStdString();
            }
            EXPECT_NO_THROW(rs->CancelUpdate());
        } else {
            rs->Update();
        }
    }
    EXPECT_EQ(Codes(*rs), (std::vector<int>{1, 3, 4}));
    rs->MoveLast();
    EXPECT_EQ(rs->Value("Code").toInt(), 4);
    EXPECT_EQ(CodesIn("Counters"), (std::vector<int>{1, 3, 4}));
}

// A rule of the file that deletes, changes or adds other rows when one is added (keeping only the
// newest, say), or a conflict rule in the table's declaration that would replace an earlier row:
// the row is refused and taken back, the table keeps exactly the rows it had, and the recordset
// goes on seeing them.
TEST_P(DaoRecordset, ARowWhoseAddingChangesOtherRowsIsTakenBack)
{
    const struct
    {
        const char *name;
        const char *rule;
        Failure failure;
    } cases[] = {
        {"the oldest row deleted after",
         "CREATE TRIGGER newest AFTER INSERT ON Counters BEGIN DELETE FROM Counters "
         "WHERE rowid = (SELECT min(rowid) FROM Counters); END",
         Failure::OthersChanged},
        {"other rows changed after",
         "CREATE TRIGGER zero AFTER INSERT ON Counters BEGIN UPDATE Counters SET Sales = 1 "
         "WHERE rowid <> new.rowid; END",
         Failure::OthersChanged},
        {"a row added before",
         "CREATE TRIGGER twice BEFORE INSERT ON Counters BEGIN INSERT INTO Counters VALUES (9, 9); END",
         Failure::OthersChanged},
        {"the code declared unique, an earlier row to be replaced",
         "CREATE TABLE c2 (Code SMALLINT UNIQUE ON CONFLICT REPLACE, Sales INTEGER);"
         "INSERT INTO c2 SELECT Code, Sales FROM Counters; DROP TABLE Counters; ALTER TABLE c2 RENAME TO "
         "Counters",
         Failure::RefusedByRule},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        db.reset();
        QFile::remove(dir.filePath("t.db"));
        SetUp();
        AddRows(3);
        db->BeginTrans();
        sqlite::Exec(db->Handle(), c.rule);
        db->CommitTrans();
        auto rs = db->OpenRecordset("Counters", dbOpenDynaset);
        rs->MoveLast();
        rs->AddNew();
        rs->SetValue("Code", 1);
        rs->SetValue("Sales", 0);
        try {
            rs->Update();
            ADD_FAILURE() << "the row was taken as added";
        } catch (const Error &error) {
            EXPECT_EQ(error.failure(), c.failure);
            EXPECT_TRUE(error.message().contains("Remove that rule from the file"))
                << error.message().toStdString();
        }
        EXPECT_EQ(Codes(*rs), (std::vector<int>{1, 2, 3}));
        rs->MoveLast();
        EXPECT_EQ(rs->Value("Code").toInt(), 3);
        EXPECT_EQ(CodesIn("Counters"), (std::vector<int>{1, 2, 3}));
        sqlite::Statement sales(db->Handle(), "SELECT sum(Sales) FROM Counters");
        EXPECT_EQ(sqlite::Scalar(sales), 0);
    }
}

// A row refused inside a transaction of the caller's is not taken back at once, nor is what the
// rule did with it: the caller keeps or takes back the transaction, so the refusal does not tell
// that the file was left as it is.
TEST_P(DaoRecordset, ARowRefusedInsideTheCallersTransactionIsLeftToTheCaller)
{
    AddRows(3);
    db->BeginTrans();
    sqlite::Exec(db->Handle(), "CREATE TRIGGER newest AFTER INSERT ON Counters BEGIN DELETE FROM Counters "
                               "WHERE rowid = (SELECT min(rowid) FROM Counters); END");
    db->CommitTrans();
    db->BeginTrans();
    auto rs = db->OpenRecordset("Counters", dbOpenDynaset);
    rs->AddNew();
    rs->SetValue("Code", 4);
    rs->SetValue("Sales", 0);
    try {
        rs->Update();
        ADD_FAILURE() << "the row was taken as added";
    } catch (const Error &error) {
        EXPECT_EQ(error.failure(), Failure::OthersChanged);
        EXPECT_TRUE(error.message().contains("Remove that rule from the file"))
            << error.message().toStdString();
        EXPECT_FALSE(error.message().contains("as it is")) << error.message().toStdString();
    }
    ASSERT_TRUE(db->InTransaction());
    db->Rollback();
    EXPECT_EQ(CodesIn("Counters"), (std::vector<int>{1, 2, 3}));
}

TEST_P(DaoRecordset, RowsAddedElsewhereStayOutOfAnOpenRecordset)
{
    AddRows(2);
    auto walking = db->OpenRecordset("Counters", dbOpenDynaset);
    AddRows(1);
    int seen = 0;
    while (!walking->EOF_()) {
        ++seen;
        walking->MoveNext();
    }
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(Codes(*walking), (std::vector<int>{1, 2}));
    EXPECT_EQ(CodesIn("Counters"), (std::vector<int>{1, 2, 1}));
}

TEST_P(DaoRecordset, TablesAreMadeAndDroppedByName)
{
    EXPECT_THROW(db->OpenRecordset("Missing", dbOpenDynaset), Error);
    EXPECT_THROW(db->DeleteTableDef("Missing"), Error);
    TableDef again = db->CreateTableDef("Counters");
    EXPECT_THROW(db->AppendTableDef(again), Error);
    db->DeleteTableDef("Counters");
    EXPECT_FALSE(db->HasTable("Counters"));
}

TEST_P(DaoRecordset, WalkingGoesOnAcrossOtherWorkOnTheDatabase)
{
    AddRows(5);
    TableDef other = db->CreateTableDef("Other");
    other.AppendField(other.CreateField("Code", dbInteger));
    db->AppendTableDef(other);
    auto walking = db->OpenRecordset("Counters", dbOpenDynaset);
    std::vector<int> codes;
    for (int step = 0; !walking->EOF_(); ++step) {
        codes.push_back(walking->Value("Code").toInt());
        // Between moves: rows added and committed elsewhere, a table made and one dropped.
        if (step == 1) {
            db->BeginTrans();
            auto elsewhere = db->OpenRecordset("Other", dbOpenDynaset);
            elsewhere->AddNew();
            elsewhere->SetValue("Code", 7);
            elsewhere->Update();
            db->CommitTrans();
        } else if (step == 2) {
            TableDef scratch = db->CreateTableDef("Scratch");
            scratch.AppendField(scratch.CreateField("Code", dbInteger));
            db->AppendTableDef(scratch);
        } else if (step == 3) {
            db->DeleteTableDef("Scratch");
            db->DeleteTableDef("Other");
        }
        walking->MoveNext();
    }
    EXPECT_EQ(codes, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_FALSE(db->HasTable("Other"));
}

TEST_P(DaoRecordset, RowsItAddsItselfAreWalkedToo)
{
    AddRows(2);
    auto rs = db->OpenRecordset("Counters", dbOpenDynaset);
    rs->MoveNext();
    rs->AddNew();
    rs->SetValue("Code", 3);
    rs->SetValue("Sales", 0);
    rs->Update();
    std::vector<int> codes;
    for (rs->MoveFirst(); !rs->EOF_(); rs->MoveNext())
        codes.push_back(rs->Value("Code").toInt());
    EXPECT_EQ(codes, (std::vector<int>{1, 2, 3}));
}

TEST_P(DaoRecordset, AMomentIsStoredAsSortableTextAndReadBack)
{
    TableDef def = db->CreateTableDef("Moments");
    def.AppendField(def.CreateField("Date", dbDate));
    def.AppendField(def.CreateField("Code", dbInteger));
    db->AppendTableDef(def);
    const QDateTime moment(QDate(2024, 2, 29), QTime(23, 59, 59));
    auto rs = db->OpenRecordset("Moments", dbOpenDynaset);
    rs->AddNew();
    rs->SetValue("Date", moment);
    rs->SetValue("Code", "0800");
    rs->Update();
    rs->MoveFirst();
    EXPECT_EQ(rs->Value("Date").toDateTime(), moment);
    EXPECT_EQ(rs->Value("Code").toInt(), 800);
    auto again = db->OpenRecordset("Moments", dbOpenDynaset);
    EXPECT_EQ(again->Value("Date").toDateTime(), moment);
    EXPECT_EQ(again->Value("Code").toInt(), 800);
    // The file keeps the moment as sortable text.
    sqlite3_stmt *query = nullptr;
    sqlite3_prepare_v2(db->Handle(), "SELECT Date FROM Moments", -1, &query, nullptr);
    ASSERT_EQ(sqlite3_step(query), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(query, 0)), "2024-02-29 23:59:59");
    sqlite3_finalize(query);
    // Texts of that form are taken as moments; other texts are refused.
    rs->AddNew();
    EXPECT_NO_THROW(rs->SetValue("Date", "2023-01-01 00:00:00"));
    EXPECT_THROW(rs->SetValue("Date", "2023-02-30 00:00:00"), Error);
    EXPECT_THROW(rs->SetValue("Date", "yesterday"), Error);
}

// Counts rows in the file with a connection of the test's own.
long CountInFile(const QString &path, const char *sql)
{
    sqlite3 *other = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &other, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(other, sql, nullptr, nullptr, nullptr);
    sqlite3_stmt *query = nullptr;
    sqlite3_prepare_v2(other, "SELECT COUNT(*) FROM Counters", -1, &query, nullptr);
    const long rows = sqlite3_step(query) == SQLITE_ROW ? sqlite3_column_int64(query, 0) : -1;
    sqlite3_finalize(query);
    sqlite3_close(other);
    return rows;
}

// The objects of a file (type and name, sorted), read with a connection of the test's own, or
// through the given one (a file held alone lets no other connection read it).
QStringList ObjectsInFile(const QString &path, sqlite3 *through = nullptr)
{
    QStringList objects;
    sqlite3 *other = through;
    if (!other)
        sqlite3_open_v2(path.toUtf8().constData(), &other, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *query = nullptr;
    sqlite3_prepare_v2(other, "SELECT type || ' ' || name FROM sqlite_master ORDER BY 1", -1, &query,
                       nullptr);
    while (sqlite3_step(query) == SQLITE_ROW)
        objects << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(query, 0)));
    sqlite3_finalize(query);
    if (!through)
        sqlite3_close(other);
    return objects;
}

TEST(DaoRows, RowsChangedByAnotherProgramAreSeenAndTheFileKeepsOnlyItsTables)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("t.db");
    {
        auto db = Database::Create(path, "");
        TableDef def = db->CreateTableDef("Counters");
        def.AppendField(def.CreateField("Code", dbInteger));
        db->AppendTableDef(def);
        auto rs = db->OpenRecordset("Counters", dbOpenDynaset);
        for (int k = 1; k <= 3; ++k) {
            rs->AddNew();
            rs->SetValue("Code", k);
            rs->Update();
        }
        EXPECT_EQ(Codes(*rs), (std::vector<int>{1, 2, 3}));
    }
    EXPECT_EQ(ObjectsInFile(path), QStringList{"table Counters"});
    // Another program adds and deletes rows while this one is not running.
    EXPECT_EQ(CountInFile(path, "INSERT INTO Counters VALUES (4), (5); DELETE FROM Counters WHERE Code = 1"),
              4);
    {
        auto db = Database::Open(path, dbOpenExclusive);
        auto rs = db->OpenRecordset("Counters", dbOpenDynaset);
        EXPECT_FALSE(rs->IsEmpty());
        EXPECT_EQ(Codes(*rs), (std::vector<int>{2, 3, 4, 5}));
        rs->AddNew();
        rs->SetValue("Code", 6);
        rs->Update();
        EXPECT_EQ(Codes(*rs), (std::vector<int>{2, 3, 4, 5, 6}));
        EXPECT_EQ(Codes(*db->OpenRecordset("Counters", dbOpenDynaset)), (std::vector<int>{2, 3, 4, 5, 6}));
    }
    EXPECT_EQ(CountInFile(path, "DELETE FROM Counters"), 0);
    {
        auto db = Database::Open(path, dbOpenShared);
        auto rs = db->OpenRecordset("Counters", dbOpenDynaset);
        EXPECT_TRUE(rs->IsEmpty());
        EXPECT_TRUE(rs->EOF_());
    }
    EXPECT_EQ(ObjectsInFile(path), QStringList{"table Counters"});
}

class DaoDates : public ::testing::Test
{
protected:
    void SetUp() override
    {
        db = Database::Create(dir.filePath("d.db"), "");
        TableDef def = db->CreateTableDef("Survey");
        def.AppendField(def.CreateField("Date", dbDate));
        def.AppendField(def.CreateField("Code", dbInteger));
        db->AppendTableDef(def);
    }

    QTemporaryDir dir;
    std::shared_ptr<Database> db;
};

TEST_F(DaoDates, DatesReadBackAsStored)
{
    const struct
    {
        const char *stored;
        QDateTime value;
    } cases[] = {
        {"2026-03-15 23:59:59", QDateTime(QDate(2026, 3, 15), QTime(23, 59, 59))},
        {"2024-02-29 00:00:00", QDateTime(QDate(2024, 2, 29), QTime(0, 0))},
        {"2026-02-29 10:00:00", QDateTime()}, // no such day
        {"2026-3-5 10:00:00", QDateTime()},
        {"2026-03-15T10:00:00", QDateTime()},
        {"2026-03-15 1a:00:00", QDateTime()},
        {"2026-03-15 24:00:00", QDateTime()},
        {"2026-13-15 10:00:00", QDateTime()},
        {"+026-03-15 10:00:00", QDateTime()},
        {"not a date", QDateTime()},
    };
    for (const auto &c : cases) {
        sqlite::Statement insert(db->Handle(), "INSERT INTO Survey VALUES (?, 800)");
        insert.Bind(1, QString::fromLatin1(c.stored)).Run();
    }
    sqlite::Exec(db->Handle(), "INSERT INTO Survey VALUES (NULL, 800)");
    auto rs = db->OpenRecordset("Survey", dbOpenDynaset);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(rs->Value("Date").toDateTime(), c.value);
        rs->MoveNext();
    }
    EXPECT_FALSE(rs->Value("Date").isValid());
}

TEST_P(DaoRecordset, ARecordsetSeesItsOwnRowsButNotThoseAddedElsewhereMeanwhile)
{
    AddRows(2);
    auto rs = db->OpenRecordset("Counters", dbOpenDynaset);
    AddRows(1); // a row with Code 1, added elsewhere
    for (int code : {10, 11}) {
        rs->AddNew();
        rs->SetValue("Code", code);
        rs->Update();
    }
    EXPECT_EQ(Codes(*rs), (std::vector<int>{1, 2, 10, 11}));
    rs->MoveLast();
    EXPECT_EQ(rs->Value("Code").toInt(), 11);
    rs->MoveNext();
    EXPECT_TRUE(rs->EOF_());
    EXPECT_EQ(CodesIn("Counters"), (std::vector<int>{1, 2, 1, 10, 11}));
}

// The scratch table of the analysis is made, filled, dropped and made again on every run, and
// leaves nothing behind when it goes.
TEST_P(DaoRecordset, ADroppedTableLeavesNothingBehind)
{
    const QString path = dir.filePath("t.db");
    const auto make = [this] {
        TableDef def = db->CreateTableDef("Scratch");
        def.AppendField(def.CreateField("Code", dbInteger));
        db->AppendTableDef(def);
    };
    const auto add = [this](int rows) {
        auto rs = db->OpenRecordset("Scratch", dbOpenDynaset);
        for (int k = 1; k <= rows; ++k) {
            rs->AddNew();
            rs->SetValue("Code", k);
            rs->Update();
        }
    };
    EXPECT_TRUE(CodesIn("Counters").empty());
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        make();
        db->BeginTrans();
        add(5 + run);
        db->CommitTrans();
        EXPECT_EQ(CodesIn("Scratch").size(), static_cast<std::size_t>(5 + run));
        db->BeginTrans();
        add(2);
        db->Rollback();
        EXPECT_EQ(CodesIn("Scratch").size(), static_cast<std::size_t>(5 + run));
        db->DeleteTableDef("Scratch");
        EXPECT_EQ(ObjectsInFile(path, GetParam() == dbOpenExclusive ? db->Handle() : nullptr),
                  QStringList{"table Counters"});
    }
    AddRows(2);
    EXPECT_EQ(CodesIn("Counters"), (std::vector<int>{1, 2}));
}

TEST(DaoDatabase, CreateRefusesAnExistingFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("x.db");
    Database::Create(path, "");
    try {
        Database::Create(path, "");
        ADD_FAILURE();
    } catch (const Error &error) {
        EXPECT_EQ(error.failure(), Failure::AlreadyExists);
    }
}

// Making a file never replaces or removes one that is there, also one that appears while it is
// being made, and leaves nothing else in the folder.
TEST(DaoDatabase, CreateLeavesAnExistingFileAndItsFolderAsTheyWere)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("x.db");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("kept");
    }
    EXPECT_THROW(Database::Create(path, ""), Error);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "kept");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"x.db"});
    // A folder in the way is told as such.
    const QString folder = dir.filePath("y.db");
    ASSERT_TRUE(QDir().mkdir(folder));
    for (const auto &attempt : {std::function<void()>([&] { Database::Create(folder, ""); }),
                                std::function<void()>([&] { Database::Open(folder, dbOpenExclusive); })}) {
        try {
            attempt();
            ADD_FAILURE();
        } catch (const Error &error) {
            EXPECT_EQ(error.failure(), Failure::FolderInTheWay);
        }
    }
}

// Transactions fail with the data layer's own error, carrying the cause, never the engine's.
TEST_P(DaoRecordset, TransactionFailuresAreTheDataLayersError)
{
    const auto failure = [](const std::function<void()> &call) -> std::optional<Failure> {
        try {
            call();
        } catch (const Error &error) {
            return error.failure();
        } catch (const sqlite::Error &) {
            ADD_FAILURE() << "the engine's error came out";
        }
        return std::nullopt;
    };
    EXPECT_EQ(failure([this] { db->CommitTrans(); }), Failure::Engine);
    EXPECT_EQ(failure([this] { db->Rollback(); }), std::nullopt); // nothing to take back
    db->BeginTrans();
    EXPECT_EQ(failure([this] { db->BeginTrans(); }), Failure::Engine);
    AddRows(1);
    db->Rollback();
    EXPECT_FALSE(db->InTransaction());
    EXPECT_TRUE(db->OpenRecordset("Counters", dbOpenDynaset)->IsEmpty());
    // A file that another connection holds: in use, once the wait is over.
    db.reset();
    const ScopedBusyTimeout shortWait(50);
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(dir.filePath("t.db").toUtf8().constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(failure([this] { Database::Open(dir.filePath("t.db"), dbOpenExclusive); }), Failure::InUse);
    sqlite3_close(other);
}

// A failure that code reading the file with statements of its own meets is told as the data
// layer tells its own: by its cause, with the file's path, and the engine's words or, for a disk
// with no room left (or none left to the clerk's account) met where the engine tells a failure of
// the disk or a file it cannot open, the system's. Met part way through that code's work, after
// writes of its own that stay (a row added), it does not tell that the file was left as it is.
TEST_P(DaoRecordset, EngineFailuresMetThroughTheHandleAreToldByTheirCause)
{
    AddRows(1);
    const struct
    {
        int code;
        int systemError;
        Failure failure;
        const char *words;
    } cases[] = {
        {SQLITE_CORRUPT, 0, Failure::Damaged, "the engine's words"},
        {SQLITE_NOTADB, 0, Failure::NotADatabase, "the engine's words"},
        {SQLITE_CONSTRAINT_CHECK, 0, Failure::RefusedByRule, "the engine's words"},
        {SQLITE_IOERR_READ, 0, Failure::DiskFailed, "the engine's words"},
        {SQLITE_IOERR_WRITE, EIO, Failure::DiskFailed, "the engine's words"},
        // A lock that the file system does not take, and a file the user may not use, are no
        // failing disk.
        {SQLITE_IOERR_LOCK, 0, Failure::Engine, "the engine's words"},
        {SQLITE_IOERR_READ, EACCES, Failure::NoPermission, "the engine's words"},
        {SQLITE_IOERR_SHMSIZE, ENOSPC, Failure::DiskFull, "No space left on device"},
        {SQLITE_CANTOPEN, EDQUOT, Failure::DiskFull, "Disk quota exceeded"},
        {SQLITE_FULL, 0, Failure::DiskFull, "the engine's words"},
        {SQLITE_BUSY, 0, Failure::InUse, "the engine's words"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        try {
            db->Raise(sqlite::Error(c.code, QStringLiteral("the engine's words"), c.systemError));
            ADD_FAILURE() << "nothing was raised";
        } catch (const Error &error) {
            EXPECT_EQ(error.failure(), c.failure);
            EXPECT_TRUE(error.message().contains(dir.filePath("t.db"))) << error.message().toStdString();
            EXPECT_TRUE(error.message().contains(c.words)) << error.message().toStdString();
            EXPECT_FALSE(error.message().contains("as it is")) << error.message().toStdString();
        }
    }
}

// On a drive without links the new file is moved into place instead, by a move that likewise
// never replaces: a file that another program made at the path meanwhile stays as it was.
TEST(DaoDatabase, WithoutLinksTheNewFileIsMovedIntoPlaceAndReplacesNothing)
{
    const struct
    {
        const char *name;
        int refusal;
        bool otherFileMeanwhile;
    } cases[] = {
        {"links refused, nothing at the path", EPERM, false},
        {"links refused, another file made meanwhile", EPERM, true},
        {"links not supported, another file made meanwhile", EOPNOTSUPP, true},
        {"no links at all, nothing at the path", ENOSYS, false},
    };
    const QByteArray other = "Another program's file, made meanwhile\n";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("x.db");
        int links = 0;
        const ScopedLinkCall noLinks([&](const char *, const char *added) {
            ++links;
            if (c.otherFileMeanwhile) {
                QFile file(QFile::decodeName(added));
                if (!file.open(QIODevice::WriteOnly) || file.write(other) != other.size())
                    ADD_FAILURE() << "cannot make the other file";
            }
            errno = c.refusal;
            return -1;
        });
        if (c.otherFileMeanwhile) {
            try {
                Database::Create(path, QString());
                ADD_FAILURE() << "made over the other file";
            } catch (const Error &error) {
                EXPECT_EQ(error.failure(), Failure::AlreadyExists) << error.message().toStdString();
            }
            EXPECT_EQ(Contents(path), other);
        } else {
            // A database of ours, which takes a table and opens again.
            TableDef def("Survey");
            def.AppendField(def.CreateField("Code", dbInteger));
            Database::Create(path, QString())->AppendTableDef(def);
            EXPECT_NO_THROW(Database::Open(path, dbOpenExclusive)->OpenRecordset("Survey", dbOpenDynaset));
        }
        EXPECT_EQ(links, 1);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{"x.db"});
    }
}

// A new file is made as any new file is: readable and writable as the user's file mask allows,
// so that other accounts and backups can read it.
TEST(DaoDatabase, ANewFileTakesTheUsersFileMask)
{
    QTemporaryDir dir;
    for (const mode_t mask : {mode_t(022), mode_t(077), mode_t(002)}) {
        SCOPED_TRACE(mask);
        const mode_t before = ::umask(mask);
        const QString path = dir.filePath(QStringLiteral("mask-%1.db").arg(mask, 3, 8, QLatin1Char('0')));
        Database::Create(path, QString());
        ::umask(before);
        struct stat info = {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
    }
    // Only the files asked for are left in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 3);
}

// A file that another program holds is told so by the message of its cause, whoever builds it:
// named, with what to do and the words given, never as a file that Kestrova could not use.
TEST(DaoMessages, AFileHeldByAnotherProgramIsToldAsHeld)
{
    const QString path = QDir::toNativeSeparators(QStringLiteral("/shop/PostCodes.mdb"));
    const QString said = Describe(Failure::HeldByAnother, path, QStringLiteral("the system's words"));
    EXPECT_TRUE(said.startsWith(path + QStringLiteral(" is held by another program"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("Kestrova has left it as it is."))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("then try again."))) << said.toStdString();
    EXPECT_TRUE(said.endsWith(QStringLiteral("\nthe system's words"))) << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("could not use"))) << said.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Opened, DaoRecordset, ::testing::Values(dbOpenShared, dbOpenExclusive),
                         [](const ::testing::TestParamInfo<int> &opened) {
                             return std::string(opened.param == dbOpenExclusive ? "HeldAlone" : "Shared");
                         });

} // namespace
