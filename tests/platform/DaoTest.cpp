#include "platform/Dao.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace platform::dao;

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

    QTemporaryDir dir;
    std::shared_ptr<Database> db;
};

TEST_F(DaoRecordset, EmptyRecordsetIsAtBothEnds)
{
    auto rs = db->OpenRecordset("Counters", dbOpenDynaset);
    EXPECT_EQ(rs->RecordCount(), 0);
    EXPECT_TRUE(rs->BOF());
    EXPECT_TRUE(rs->EOF_());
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
    EXPECT_THROW(rs->MoveNext(), Error);
    rs->MoveLast();
    EXPECT_EQ(rs->Value("Code").toInt(), 3);
    EXPECT_EQ(rs->AbsolutePosition(), 2);
}

TEST_F(DaoRecordset, AbsolutePositionReachesAndEditsACounter)
{
    AddRows(20);
    auto rs = db->OpenRecordset("Counters", dbOpenDynaset);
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

TEST_F(DaoRecordset, RowsAddedElsewhereStayOutOfAnOpenRecordset)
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
    EXPECT_EQ(walking->RecordCount(), 2);
    EXPECT_EQ(db->OpenRecordset("Counters", dbOpenDynaset)->RecordCount(), 3);
}

TEST_F(DaoRecordset, TablesAreMadeAndDroppedByName)
{
    EXPECT_THROW(db->OpenRecordset("Missing", dbOpenDynaset), Error);
    EXPECT_THROW(db->DeleteTableDef("Missing"), Error);
    TableDef again = db->CreateTableDef("Counters");
    EXPECT_THROW(db->AppendTableDef(again), Error);
    db->DeleteTableDef("Counters");
    EXPECT_FALSE(db->HasTable("Counters"));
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

} // namespace
