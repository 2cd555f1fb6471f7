/*
 * Exercises platform::dao on database files made in temporary folders. Tables are built from a
 * TableDef, rows are written by AddNew or Edit, then SetValue and Update, and read back through
 * the same recordset, another one or plain SQL. Both fixtures make a new file with one table in
 * SetUp, so tests share no rows. In many tests a recordset is opened or placed before a change is
 * made elsewhere, so the order of the statements is part of what is tested.
 */
#include "platform/Dao.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace platform::dao;
namespace sqlite = platform::sqlite;

class DaoRecordset : public ::testing::Test
{
protected:
    void SetUp() override
    {
        db = Database::Create(dir.filePath("t.db"), ";LANGID=0x0409;CP=1252;COUNTRY=0");
        TableDef def = db->CreateTableDef("Counters");
        def.AppendField(def.CreateField("Code", dbInteger));
        def.AppendField(def.CreateField("Sales", dbLong));
        db->AppendTableDef(def);
    }

    // Codes start from 1 on each call, so after a single call the row at position p holds Code p +
    // 1; AddRows(2) followed by AddRows(1) gives 1, 2, 1.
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

    // Declared before db because members are destroyed in reverse order: the fixture lets go of
    // the database before its folder is removed.
    QTemporaryDir dir;
    std::shared_ptr<Database> db;
};

TEST_F(DaoRecordset, EmptyRecordsetIsAtBothEnds)
{
    auto rs = db->OpenRecordset("Counters", dbOpenDynaset);
    EXPECT_EQ(rs->RecordCount(), 0);
    EXPECT_TRUE(rs->BOF());
    EXPECT_TRUE(rs->EOF_());
    // With no current row, moving and reading both throw instead of giving an empty value.
    EXPECT_THROW(rs->MoveFirst(), Error);
    EXPECT_THROW(rs->Value("Code"), Error);
}

TEST_F(DaoRecordset, WalksRowsInTheOrderAdded)
{
    AddRows(3);
    auto rs = db->OpenRecordset("Counters", dbOpenDynaset);
    EXPECT_EQ(rs->RecordCount(), 3);
    std::vector<int> codes;
    while (!rs->EOF_()) {
        codes.push_back(rs->Value("Code").toInt());
        rs->MoveNext();
    }
    EXPECT_EQ(codes, (std::vector<int>{1, 2, 3}));
    // The walk has left the recordset past its last row, where one more step is an error, though
    // MoveLast can still bring it back.
    EXPECT_THROW(rs->MoveNext(), Error);
    rs->MoveLast();
    EXPECT_EQ(rs->Value("Code").toInt(), 3);
    EXPECT_EQ(rs->AbsolutePosition(), 2);
}

TEST_F(DaoRecordset, AbsolutePositionReachesAndEditsACounter)
{
    AddRows(20);
    auto rs = db->OpenRecordset("Counters", dbOpenDynaset);
    // Each round reads what the one before stored, so Sales goes 0, 1, 2, 3; a stale read would
    // end lower.
    for (int round = 0; round < 3; ++round) {
        rs->SetAbsolutePosition(11);
        const int n = rs->Value("Sales").toInt();
        rs->Edit();
        rs->SetValue("Sales", n + 1);
        rs->Update();
    }
    rs->SetAbsolutePosition(11);
    EXPECT_EQ(rs->Value("Code").toInt(), 12);
    EXPECT_EQ(rs->Value("Sales").toInt(), 3);
    // Positions count from zero: twenty rows take 0 to 19, so 20 is the first one refused.
    EXPECT_THROW(rs->SetAbsolutePosition(20), Error);
    EXPECT_THROW(rs->SetAbsolutePosition(-1), Error);
    // A fresh recordset reads what was stored.
    auto again = db->OpenRecordset("Counters", dbOpenDynaset);
    again->SetAbsolutePosition(11);
    EXPECT_EQ(again->Value("Sales").toInt(), 3);
}

TEST_F(DaoRecordset, ValuesTheFieldCannotHoldAreRefused)
{
    auto rs = db->OpenRecordset("Counters", dbOpenDynaset);
    rs->AddNew();
    // Code is a 16-bit field, so 32767 fits and 32768 does not; Sales has 32 bits, so 2147483647
    // fits and 1 << 31, one more, does not. Text is taken only when the whole of it is a number:
    // "0800" passes, "8a" and the empty text fail.
    const struct
    {
        const char *field;
        QVariant value;
        bool accepted;
    } cases[] = {
        {"Code", "0800", true},   {"Code", "32767", true}, {"Code", "32768", false},
        {"Code", "", false},      {"Code", "8a", false},   {"Code", -5, true},
        {"Sales", 2147483647, true}, {"Sales", QVariant(qint64(1) << 31), false},
    };
    // All the cases run on one pending new row. A refused value throws but leaves that row open,
    // as the SetValue and Update after the loop rely on.
    for (const auto &c : cases) {
        if (c.accepted)
            EXPECT_NO_THROW(rs->SetValue(c.field, c.value)) << c.value.toString().toStdString();
        else
            EXPECT_THROW(rs->SetValue(c.field, c.value), Error) << c.value.toString().toStdString();
    }
    // The last Code accepted in the loop was -5, so it is set again here; stored as a number,
    // "0800" reads back as 800.
    rs->SetValue("Code", "0800");
    rs->Update();
    rs->MoveFirst();
    EXPECT_EQ(rs->Value("Code").toInt(), 800);
}

TEST_F(DaoRecordset, RowsAddedElsewhereStayOutOfAnOpenRecordset)
{
    AddRows(2);
    // Opened between the two additions: its rows are settled by then, so it walks and counts 2
    // while a recordset opened afterwards counts 3.
    auto walking = db->OpenRecordset("Counters", dbOpenDynaset);
    AddRows(1);
    int seen = 0;
    while (!walking->EOF_()) {
        ++seen;
        walking->MoveNext();
    }
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(walking->RecordCount(), 2);
    EXPECT_EQ(db->OpenRecordset("Counters", dbOpenDynaset)->RecordCount(), 3);
}

TEST_F(DaoRecordset, TablesAreMadeAndDroppedByName)
{
    EXPECT_THROW(db->OpenRecordset("Missing", dbOpenDynaset), Error);
    EXPECT_THROW(db->DeleteTableDef("Missing"), Error);
    // Describing a table whose name is taken is allowed; the clash is reported only when the
    // definition is appended.
    TableDef again = db->CreateTableDef("Counters");
    EXPECT_THROW(db->AppendTableDef(again), Error);
    db->DeleteTableDef("Counters");
    EXPECT_FALSE(db->HasTable("Counters"));
}

// A change made inside a transaction is what every later reader sees, in the file as well
// once committed, whichever recordset reads it and however it was reached before.
TEST_F(DaoRecordset, ChangesInATransactionReachEveryReader)
{
    AddRows(10);
    auto counting = db->OpenRecordset("Counters", dbOpenDynaset);
    auto other = db->OpenRecordset("Counters", dbOpenDynaset);
    other->SetAbsolutePosition(4); // remembered before the change
    db->BeginTrans();
    counting->SetAbsolutePosition(4);
    counting->Edit();
    counting->SetValue("Sales", 7);
    counting->Update();
    counting->SetAbsolutePosition(4);
    EXPECT_EQ(counting->Value("Sales").toInt(), 7);
    other->SetAbsolutePosition(4);
    EXPECT_EQ(other->Value("Sales").toInt(), 7);
    // The other reader changes it again; the first sees that change.
    other->Edit();
    other->SetValue("Sales", 8);
    other->Update();
    counting->SetAbsolutePosition(4);
    EXPECT_EQ(counting->Value("Sales").toInt(), 8);
    db->CommitTrans();
    // Reads the table by SQL instead of through a recordset; position 4 is the row with Code 5.
    sqlite::Statement stored(db->Handle(), "SELECT Sales FROM Counters WHERE Code = 5");
    ASSERT_TRUE(stored.Step());
    EXPECT_EQ(stored.Int64(0), 8);
}

TEST_F(DaoRecordset, RollbackForgetsChangesAndClosingWritesThem)
{
    AddRows(3);
    auto rs = db->OpenRecordset("Counters", dbOpenDynaset);
    // Adds one to the Sales it reads at that position, so a repeated call builds on the change
    // before it.
    const auto raise = [&rs](long position) {
        rs->SetAbsolutePosition(position);
        const int n = rs->Value("Sales").toInt();
        rs->Edit();
        rs->SetValue("Sales", n + 1);
        rs->Update();
    };
    db->BeginTrans();
    raise(0);
    raise(0);
    db->Rollback();
    // The same recordset made both changes, so it must drop the 2 it reached and read 0 again.
    rs->SetAbsolutePosition(0);
    EXPECT_EQ(rs->Value("Sales").toInt(), 0);

    db->BeginTrans();
    raise(1);
    // Closed while the transaction is still open: the change must outlast the recordset and be
    // there after the commit.
    rs->Close();
    db->CommitTrans();
    auto fresh = db->OpenRecordset("Counters", dbOpenDynaset);
    fresh->SetAbsolutePosition(1);
    EXPECT_EQ(fresh->Value("Sales").toInt(), 1);
}

TEST_F(DaoRecordset, AWalkSeesRowsChangedAfterItReadAhead)
{
    AddRows(5);
    auto walking = db->OpenRecordset("Counters", dbOpenDynaset);
    walking->MoveNext(); // reads the rows ahead
    auto editing = db->OpenRecordset("Counters", dbOpenDynaset);
    // The walk stands at position 1, so the row changed here is still in front of it.
    editing->SetAbsolutePosition(3);
    editing->Edit();
    editing->SetValue("Sales", 40);
    editing->Update();
    std::vector<int> sales;
    while (!walking->EOF_()) {
        sales.push_back(walking->Value("Sales").toInt());
        walking->MoveNext();
    }
    // Four values, for positions 1 to 4, as the first row was passed before the loop; the 40 of
    // position 3 comes third.
    EXPECT_EQ(sales, (std::vector<int>{0, 0, 40, 0}));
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

TEST_F(DaoDates, DatesReadBackAsStoredAndAsSortableText)
{
    // Text that is no valid date reads as an invalid QDateTime and an empty text, without an
    // error. 2024 is a leap year and 2026 is not; "2026-3-5" fails for want of two-digit month and
    // day.
    const struct
    {
        const char *stored;
        QDateTime value;
        const char *text;
    } cases[] = {
        {"2026-03-15 23:59:59", QDateTime(QDate(2026, 3, 15), QTime(23, 59, 59)), "2026-03-15 23:59:59"},
        {"2024-02-29 00:00:00", QDateTime(QDate(2024, 2, 29), QTime(0, 0)), "2024-02-29 00:00:00"},
        {"2026-02-29 10:00:00", QDateTime(), ""}, // no such day
        {"2026-3-5 10:00:00", QDateTime(), ""},
        {"not a date", QDateTime(), ""},
    };
    // Inserted by SQL so that the column can hold texts that are not dates.
    for (const auto &c : cases) {
        sqlite::Statement insert(db->Handle(), "INSERT INTO Survey VALUES (?, 800)");
        insert.Bind(1, QString::fromLatin1(c.stored)).Run();
    }
    // Added last, so the loop's final MoveNext below lands on this row.
    sqlite::Exec(db->Handle(), "INSERT INTO Survey VALUES (NULL, 800)");
    auto rs = db->OpenRecordset("Survey", dbOpenDynaset);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(rs->Value("Date").toDateTime(), c.value);
        EXPECT_EQ(rs->DateText("Date"), QString::fromLatin1(c.text));
        rs->MoveNext();
    }
    EXPECT_FALSE(rs->Value("Date").isValid());
    EXPECT_EQ(rs->DateText("Date"), QString());
    EXPECT_THROW(rs->DateText("Code"), Error);
}

TEST_F(DaoDates, EditingOneFieldKeepsTheDate)
{
    const QDateTime moment(QDate(2026, 1, 5), QTime(9, 30, 15));
    auto rs = db->OpenRecordset("Survey", dbOpenDynaset);
    rs->AddNew();
    rs->SetValue("Date", moment);
    rs->SetValue("Code", 800);
    rs->Update();
    rs->MoveFirst();
    // Only Code is set in this edit; Update must leave the stored date alone, down to its seconds.
    rs->Edit();
    rs->SetValue("Code", 810);
    rs->Update();
    auto fresh = db->OpenRecordset("Survey", dbOpenDynaset);
    EXPECT_EQ(fresh->Value("Date").toDateTime(), moment);
    EXPECT_EQ(fresh->DateText("Date"), "2026-01-05 09:30:15");
    EXPECT_EQ(fresh->Value("Code").toInt(), 810);
}

TEST(DaoDatabase, CreateRefusesAnExistingFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("x.db");
    Database::Create(path, "");
    try {
        // The first Create left the file behind, so this one must throw; ADD_FAILURE catches the
        // case where it returns.
        Database::Create(path, "");
        ADD_FAILURE();
    } catch (const Error &error) {
        EXPECT_EQ(error.failure(), Failure::AlreadyExists);
    }
}

} // namespace
