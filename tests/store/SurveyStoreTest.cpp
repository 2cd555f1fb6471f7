#include "StoreFixture.h"

#include <QDir>
#include <QFile>

namespace {

using SurveyStore = StoreFixture;
using platform::dao::Database;

TEST_F(SurveyStore, FirstStartCreatesTheFileWithAnEmptySurvey)
{
    OpenSurveyDatabase();
    ASSERT_TRUE(QFile::exists(SurveyDatabasePath()));
    EXPECT_TRUE(SurveyDatabase->HasTable("Survey"));
    EXPECT_FALSE(HasSurveyEntries());
    // The file holds the table Survey and nothing else, and carries the program's mark.
    CloseSurveyStore();
    sqlite3 *db = nullptr;
    sqlite3_open_v2(SurveyDatabasePath().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *query = nullptr;
    sqlite3_prepare_v2(db, "SELECT group_concat(type || ' ' || name) FROM sqlite_master", -1, &query,
                       nullptr);
    ASSERT_EQ(sqlite3_step(query), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(query, 0)), "table Survey");
    sqlite3_finalize(query);
    sqlite3_prepare_v2(db, "PRAGMA application_id", -1, &query, nullptr);
    ASSERT_EQ(sqlite3_step(query), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int64(query, 0), platform::dao::ApplicationId);
    sqlite3_finalize(query);
    sqlite3_close(db);
    // Nothing else is left in the folder.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"PostCodes.mdb"});
}

TEST_F(SurveyStore, ExistingFileWithoutSurveyGetsTheTable)
{
    PrepareFile("CREATE TABLE Other (x INTEGER); INSERT INTO Other VALUES (7);");
    OpenSurveyDatabase();
    EXPECT_TRUE(SurveyDatabase->HasTable("Survey"));
    EXPECT_TRUE(SurveyDatabase->HasTable("Other"));
    postcodeBox = "2000";
    AddSurveyEntry();
    EXPECT_EQ(SurveyRows().size(), 1u);
}

TEST_F(SurveyStore, StoresThePostcodeAsANumberWithTheMoment)
{
    OpenSurveyDatabase();
    EXPECT_FALSE(HasSurveyEntries());
    for (const char *code : {"0800", "2000", "0800"}) {
        postcodeBox = code;
        AddSurveyEntry();
    }
    EXPECT_TRUE(HasSurveyEntries());
    EXPECT_EQ(resets, 3);
    EXPECT_TRUE(messages.empty());
    // Entries within one second stay separate rows.
    const auto rows = SurveyRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], std::make_pair(QString("2026-12-12 09:30:15"), QVariant(800)));
    EXPECT_EQ(rows[1].second, QVariant(2000));
    EXPECT_EQ(rows[2], rows[0]);
}

TEST_F(SurveyStore, TextThatIsNotFourDigitsIsNeverStored)
{
    OpenSurveyDatabase();
    for (const char *text : {"", "08a0", "800", "08000", " 800", "-800"}) {
        postcodeBox = text;
        AddSurveyEntry();
    }
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(messages.size(), 6u);
    EXPECT_TRUE(SurveyRows().empty());
}

TEST_F(SurveyStore, FailedWriteKeepsTheFormAndSaysSo)
{
    // A trigger that refuses every row stands in for a disk that will not take the write.
    PrepareFile("CREATE TABLE Survey (Date DATETIME, Code SMALLINT);"
                "CREATE TRIGGER refuse BEFORE INSERT ON Survey BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
    OpenSurveyDatabase();
    postcodeBox = "3000";
    AddSurveyEntry();
    EXPECT_EQ(resets, 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, "Entry Not Saved");
    EXPECT_TRUE(messages[0].text.contains("3000 was not saved")) << messages[0].text.toStdString();
    // The program goes on: the next entry is tried afresh.
    AddSurveyEntry();
    EXPECT_EQ(messages.size(), 2u);
}

// Another program's trigger that ignores some rows makes their insert do nothing without an
// error: such an entry is not saved, and the clerk is told so as for any failed store.
TEST_F(SurveyStore, AnEntryTheFileIgnoresIsNotSavedAndKeepsTheForm)
{
    PrepareFile("CREATE TABLE Survey (Date DATETIME, Code SMALLINT);"
                "CREATE TRIGGER ignore3000 BEFORE INSERT ON Survey WHEN NEW.Code = 3000 "
                "BEGIN SELECT RAISE(IGNORE); END;");
    OpenSurveyDatabase();
    postcodeBox = "2000";
    AddSurveyEntry();
    postcodeBox = "3000";
    AddSurveyEntry();
    EXPECT_EQ(resets, 1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, "Entry Not Saved");
    EXPECT_TRUE(messages[0].text.startsWith("The postcode 3000 was not saved.\n\n"))
        << messages[0].text.toStdString();
    EXPECT_TRUE(messages[0].text.contains(QDir::toNativeSeparators(SurveyDatabasePath())))
        << messages[0].text.toStdString();
    // The store goes on with the next entry.
    postcodeBox = "4000";
    AddSurveyEntry();
    EXPECT_EQ(resets, 2);
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_TRUE(HasSurveyEntries());
    const auto rows = SurveyRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].second, QVariant(2000));
    EXPECT_EQ(rows[1].second, QVariant(4000));
}

TEST_F(SurveyStore, EntriesStayAcrossRestarts)
{
    OpenSurveyDatabase();
    postcodeBox = "4000";
    AddSurveyEntry();
    CloseSurveyStore();
    OpenSurveyDatabase();
    EXPECT_TRUE(HasSurveyEntries());
    postcodeBox = "5000";
    AddSurveyEntry();
    EXPECT_EQ(SurveyRows().size(), 2u);
}

// A file that exists but cannot be used is reported and left exactly as it was.
TEST_F(SurveyStore, UnusableFileIsReportedAndLeftAlone)
{
    const struct
    {
        const char *name;
        std::function<void(StoreFixture &)> prepare;
        const char *says;
    } cases[] = {
        {"not a database",
         [](StoreFixture &) {
             QFile file(SurveyDatabasePath());
             file.open(QIODevice::WriteOnly);
             file.write("Sales figures, please keep\n");
         },
         "is not a survey database"},
        {"another program's database",
         [](StoreFixture &f) { f.PrepareFile("PRAGMA application_id=1234; CREATE TABLE t (x);"); },
         "is not a survey database"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(SurveyDatabasePath());
        c.prepare(*this);
        const QByteArray before = Contents(SurveyDatabasePath());
        try {
            OpenSurveyDatabase();
            ADD_FAILURE() << "opened";
        } catch (const StoreError &error) {
            EXPECT_TRUE(error.text().contains(c.says)) << error.text().toStdString();
            EXPECT_TRUE(error.text().contains(SurveyDatabasePath())) << error.text().toStdString();
        }
        EXPECT_EQ(Contents(SurveyDatabasePath()), before);
        CloseSurveyStore();
    }
}

TEST_F(SurveyStore, SecondCopyIsToldTheFileIsInUse)
{
    OpenSurveyDatabase();
    postcodeBox = "0800";
    AddSurveyEntry();
    const QByteArray before = Contents(SurveyDatabasePath());
    // The first copy keeps its hold; a second one starts.
    std::shared_ptr<Database> firstCopy = std::move(SurveyDatabase);
    SurveyRecordset.reset();
    try {
        OpenSurveyDatabase();
        ADD_FAILURE() << "a second copy opened the file";
    } catch (const StoreError &error) {
        EXPECT_TRUE(error.text().contains("in use by another program or another copy of Kestrova"))
            << error.text().toStdString();
    }
    EXPECT_EQ(Contents(SurveyDatabasePath()), before);
    firstCopy.reset();
    OpenSurveyDatabase();
    EXPECT_TRUE(HasSurveyEntries());
}

TEST_F(SurveyStore, FolderWhereNoFileCanBeMadeIsReported)
{
    // A plain file where the folder should be: nothing can be created inside it.
    const QString notAFolder = folder.filePath("not-a-folder");
    QFile file(notAFolder);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    platform::SetAppPath(notAFolder);
    try {
        OpenSurveyDatabase();
        ADD_FAILURE() << "opened";
    } catch (const StoreError &error) {
        EXPECT_TRUE(error.text().contains("cannot be created: its folder is missing"))
            << error.text().toStdString();
    }
    EXPECT_FALSE(SurveyDatabase);
}

TEST(PadLeft, PadsOnTheLeftToTheWidth)
{
    const struct
    {
        const char *pad;
        const char *text;
        int width;
        const char *expected;
    } cases[] = {
        {"0", "7", 2, "07"},        {"0", "2007", 4, "2007"}, {" ", "15", 5, "   15"},
        {"0", "", 3, "000"},        {"0", "12", 0, "12"},     {"0", "12", -3, "12"},
        {" ", "12345", 3, "12345"}, {"ab", "x", 4, "ababx"},  {"", "9", 5, "9"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PadLeft(c.pad, c.text, c.width), c.expected)
            << '"' << c.pad << "\" \"" << c.text << "\" " << c.width;
}

} // namespace
