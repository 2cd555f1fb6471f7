#include "StoreFixture.h"

#include "QtPrinters.h"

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

// A file of the program's own (it carries the program's mark) or one with no table yet is given
// Survey at start; another program's file, with tables of its own and no Survey, is not a survey
// and is left exactly as it was.
TEST_F(SurveyStore, ExistingFileWithoutSurveyGetsTheTableWhenItIsOurs)
{
    const struct
    {
        const char *name;
        const char *sql;
        bool survey;
    } cases[] = {
        {"the program's own file with a table of its own",
         "PRAGMA application_id = 1263752278; CREATE TABLE Other (x INTEGER); INSERT INTO Other VALUES (7);",
         true},
        {"a file with no table", "PRAGMA user_version = 3;", true},
        {"another program's file", "CREATE TABLE Other (x INTEGER); INSERT INTO Other VALUES (7);", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(SurveyDatabasePath());
        PrepareFile(c.sql);
        QFile file(SurveyDatabasePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        if (c.survey) {
            OpenSurveyDatabase();
            EXPECT_TRUE(SurveyDatabase->HasTable("Survey"));
            postcodeBox = "2000";
            AddSurveyEntry();
            EXPECT_EQ(SurveyRows().size(), 1u);
        } else {
            try {
                OpenSurveyDatabase();
                ADD_FAILURE() << "another program's file was taken as a survey";
            } catch (const StoreError &error) {
                EXPECT_EQ(error.failure(), platform::dao::Failure::NotADatabase);
                EXPECT_TRUE(error.text().contains("move or rename it")) << error.text().toStdString();
            }
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), before);
            file.close();
        }
        CloseSurveyStore();
    }
}

// A file of the program's own without Survey is read through before the table is made in it: a
// damaged one is refused at start as damaged, and nothing is written to it. The damage is in a
// page of the file's other table, which opening the file and making Survey never read.
TEST_F(SurveyStore, ADamagedFileOfOursWithoutSurveyIsLeftAsItWas)
{
    PrepareFile("PRAGMA application_id = 1263752278; CREATE TABLE Tills (Name TEXT);"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                "INSERT INTO Tills SELECT 'till number ' || i FROM n;");
    DamageMiddlePage(SurveyDatabasePath(), 600);
    const QByteArray before = Contents(SurveyDatabasePath());
    try {
        OpenSurveyDatabase();
        ADD_FAILURE() << "a damaged file was opened";
    } catch (const StoreError &error) {
        EXPECT_EQ(error.failure(), platform::dao::Failure::Damaged) << error.text().toStdString();
        EXPECT_TRUE(
            error.text().contains("is damaged. Kestrova has left it as it is: keep a copy for repair"))
            << error.text().toStdString();
    }
    CloseSurveyStore();
    EXPECT_EQ(Contents(SurveyDatabasePath()), before);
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

// Every digit, the lowest and the highest too, at any place: each four digits are stored as
// their number.
TEST_F(SurveyStore, EveryDigitIsStored)
{
    OpenSurveyDatabase();
    const struct
    {
        const char *text;
        int code;
    } cases[] = {{"2900", 2900}, {"0909", 909},  {"9000", 9000}, {"0000", 0},
                 {"1357", 1357}, {"2468", 2468}, {"9999", 9999}};
    std::vector<int> expected;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        messages.clear();
        postcodeBox = c.text;
        AddSurveyEntry();
        EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
        expected.push_back(c.code);
    }
    EXPECT_EQ(resets, static_cast<int>(std::size(cases)));
    std::vector<int> stored;
    for (const auto &[date, code] : SurveyRows())
        stored.push_back(code.toInt());
    EXPECT_EQ(stored, expected);
}

TEST_F(SurveyStore, TextThatIsNotFourDigitsIsNeverStored)
{
    OpenSurveyDatabase();
    // The characters just below "0" and just above "9" are not digits.
    for (const char *text : {"", "08a0", "800", "08000", " 800", "-800", "08/0", "08:0"}) {
        postcodeBox = text;
        AddSurveyEntry();
    }
    EXPECT_EQ(resets, 0);
    ASSERT_EQ(messages.size(), 8u);
    // Each is told in a box that keys typed ahead do not close.
    for (const Message &message : messages) {
        EXPECT_EQ(message.title, "Entry Not Saved");
        EXPECT_EQ(message.answer, platform::Answer::OnceTheKeyboardIsStill) << message.text.toStdString();
    }
    EXPECT_TRUE(SurveyRows().empty());
}

// Lets the engine write rows, and stops every query that begins after a row has been committed
// to the disk: what the store does after the write then fails, as on a disk that can no longer
// be read.
class QueriesFailAfterTheRow
{
public:
    explicit QueriesFailAfterTheRow(sqlite3 *db) : db_(db)
    {
        sqlite3_commit_hook(
            db,
            [](void *self) {
                Of(self).written_ = true;
                return 0;
            },
            this);
        // A query's start is seen before its first step, so the write itself is never stopped.
        sqlite3_trace_v2(
            db, SQLITE_TRACE_STMT,
            [](unsigned, void *self, void *, void *sql) {
                if (Of(self).written_ && QByteArray(static_cast<const char *>(sql)).startsWith("SELECT"))
                    Of(self).stopping_ = true;
                return 0;
            },
            this);
        sqlite3_progress_handler(
            db, 1,
            [](void *self) {
                Of(self).stopped_ |= Of(self).stopping_;
                return Of(self).stopping_ ? 1 : 0;
            },
            this);
    }
    ~QueriesFailAfterTheRow()
    {
        sqlite3_progress_handler(db_, 0, nullptr, nullptr);
        sqlite3_trace_v2(db_, 0, nullptr, nullptr);
        sqlite3_commit_hook(db_, nullptr, nullptr);
    }
    QueriesFailAfterTheRow(const QueriesFailAfterTheRow &) = delete;
    QueriesFailAfterTheRow &operator=(const QueriesFailAfterTheRow &) = delete;

    // Whether a query was stopped.
    bool Stopped() const { return stopped_; }

private:
    static QueriesFailAfterTheRow &Of(void *self) { return *static_cast<QueriesFailAfterTheRow *>(self); }

    sqlite3 *db_;
    bool written_ = false, stopping_ = false, stopped_ = false;
};

// Outside a transaction, a row on disk is an entry stored, whatever fails after it: the form
// is cleared and nothing is said, so that the clerk does not enter the customer twice. What the
// store does after the write asks nothing of the file, so a file that fails then cannot make
// the entry look unsaved.
TEST_F(SurveyStore, AStoredRowWhoseBookkeepingFailsIsNotEnteredTwice)
{
    OpenSurveyDatabase();
    postcodeBox = "2000";
    AddSurveyEntry();
    postcodeBox = "3000";
    {
        const QueriesFailAfterTheRow failing(SurveyDatabase->Handle());
        ASSERT_FALSE(SurveyDatabase->InTransaction());
        AddSurveyEntry();
        EXPECT_FALSE(failing.Stopped());
    }
    EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
    EXPECT_EQ(resets, 2);
    const auto rows = SurveyRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].second, QVariant(3000));
}

// A rule of the file that writes other rows along with the entry leaves the store nothing it
// knows of the rows without asking, so the bookkeeping after the write asks the file. When the
// file fails then, the entry is on disk all the same: it is reported as stored, the form is
// cleared, and it is in the file once.
TEST_F(SurveyStore, AStoredRowWhoseBookkeepingAsksAFailingFileIsNotEnteredTwice)
{
    const struct
    {
        const char *name;
        const char *rule;
    } cases[] = {
        {"a log row written", "AFTER INSERT ON Survey BEGIN INSERT INTO Log VALUES (NEW.Code); END"},
        {"a count kept in another table",
         "AFTER INSERT ON Survey BEGIN INSERT INTO Log VALUES (1); UPDATE Log SET Code = Code + 1; END"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PrepareFileAnew("CREATE TABLE Survey (Date DATETIME, Code SMALLINT); CREATE TABLE Log (Code INTEGER);"
                        "INSERT INTO Survey VALUES ('2026-12-01 08:00:00', 800);");
        ExecInFile(SurveyDatabasePath(), (QByteArray("CREATE TRIGGER rule ") + c.rule).constData());
        OpenSurveyDatabase();
        postcodeBox = "3000";
        {
            const QueriesFailAfterTheRow failing(SurveyDatabase->Handle());
            AddSurveyEntry();
            EXPECT_TRUE(failing.Stopped()) << "the bookkeeping asked nothing of the file";
        }
        EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
        EXPECT_EQ(resets, 1);
        // The store goes on with the next entry.
        postcodeBox = "4000";
        AddSurveyEntry();
        EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
        EXPECT_EQ(resets, 2);
        std::vector<int> stored;
        for (const auto &[date, code] : SurveyRows())
            if (code.toInt() != 800)
                stored.push_back(code.toInt());
        EXPECT_EQ(stored, (std::vector<int>{3000, 4000}));
    }
}

// The store takes the postcode it is given, whatever the postcode box holds, and says whether
// the entry is on disk: the reset of the form is left to AddSurveyEntry, which goes by that.
TEST_F(SurveyStore, StoringAnEntryTakesThePostcodeGivenAndSaysWhetherItIsOnDisk)
{
    PrepareFile("CREATE TABLE Survey (Date DATETIME, Code SMALLINT);"
                "CREATE TRIGGER ignore3000 BEFORE INSERT ON Survey WHEN NEW.Code = 3000 "
                "BEGIN SELECT RAISE(IGNORE); END;");
    OpenSurveyDatabase();
    postcodeBox = "2000";
    const struct
    {
        const char *postcode;
        bool stored;
    } cases[] = {{"0800", true}, {"800", false}, {"3000", false}, {"9999", true}};
    for (const auto &c : cases)
        EXPECT_EQ(StoreSurveyEntry(c.postcode), c.stored) << c.postcode;
    EXPECT_EQ(messages.size(), 2u);
    // A row on disk is an entry stored, whatever the file does after the write.
    {
        const QueriesFailAfterTheRow failing(SurveyDatabase->Handle());
        EXPECT_TRUE(StoreSurveyEntry("4000"));
        EXPECT_FALSE(failing.Stopped());
    }
    EXPECT_EQ(messages.size(), 2u);
    EXPECT_EQ(resets, 0);
    std::vector<int> stored;
    for (const auto &[date, code] : SurveyRows())
        stored.push_back(code.toInt());
    EXPECT_EQ(stored, (std::vector<int>{800, 9999, 4000}));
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
    EXPECT_EQ(messages[0].icon, platform::vbExclamation);
    EXPECT_EQ(messages[0].answer, platform::Answer::OnceTheKeyboardIsStill);
    EXPECT_TRUE(messages[0].text.contains("3000 was not saved")) << messages[0].text.toStdString();
    // The program goes on: the next entry is tried afresh.
    AddSurveyEntry();
    EXPECT_EQ(messages.size(), 2u);
}

// Another program's rule in the file that sets the new row aside, deletes it or changes it after
// the insert without an error, that deletes or changes earlier entries when a row is added, or
// that refuses the row: the entry is not saved, the clerk is told why and what to do, the form
// keeps the entry, and the file is left as it was, whatever else the rule wrote. A conflict rule
// in the table's declaration never replaces an earlier entry.
TEST_F(SurveyStore, AnEntryIsConfirmedOnlyWhenItReadsBackAsStoredAndChangesNoOther)
{
    const char *plain = "CREATE TABLE Survey (Date DATETIME, Code SMALLINT);";
    const char *setAside = "a rule that another program put in the file set it aside or changed it";
    const char *others = "a rule that another program put in the file deleted, changed or added other rows";
    const char *refused =
        "a rule that another program put in the file (a check of the values, a field that must be "
        "unique, or a trigger) "
        "refused it";
    const char *unknownOrder = "a rule that another program put in the file (a trigger, a check or an index) "
                               "sorts or compares texts in an order that only that program has";
    const struct
    {
        const char *name;
        const char *table;
        const char *trigger; // or none
        const char *postcode;
        const char *says;
    } cases[] = {
        {"ignored before the insert", plain, "BEFORE INSERT ON Survey BEGIN SELECT RAISE(IGNORE); END",
         "3000", setAside},
        {"deleted after the insert", plain,
         "AFTER INSERT ON Survey BEGIN INSERT INTO Log VALUES ('deleted'); DELETE FROM Survey WHERE rowid = "
         "NEW.rowid; END",
         "3000", setAside},
        {"its postcode set to 0", plain,
         "AFTER INSERT ON Survey BEGIN UPDATE Survey SET Code = 0 WHERE rowid = NEW.rowid; END", "3000",
         setAside},
        {"its date changed", plain,
         "AFTER INSERT ON Survey BEGIN UPDATE Survey SET Date = '2000-01-01 00:00:00' WHERE rowid = "
         "NEW.rowid; "
         "END",
         "3000", setAside},
        {"earlier entries deleted after the insert", plain,
         "AFTER INSERT ON Survey BEGIN INSERT INTO Log VALUES ('pruned'); DELETE FROM Survey WHERE rowid < "
         "NEW.rowid; END",
         "3000", others},
        // Left to itself, the engine empties the table at once here, telling no row it deletes.
        {"every earlier entry deleted before the insert", plain,
         "BEFORE INSERT ON Survey BEGIN DELETE FROM Survey; END", "3000", others},
        {"every entry deleted after the insert", plain,
         "AFTER INSERT ON Survey BEGIN DELETE FROM Survey; END", "3000", others},
        // The index's own writes, which are no entries, hide none of the rule's.
        {"earlier entries deleted before the insert, beside a full-text index of the entries",
         "CREATE TABLE Survey (Date DATETIME, Code SMALLINT);"
         "CREATE VIRTUAL TABLE Found USING fts5(Code);"
         "CREATE TRIGGER found AFTER INSERT ON Survey BEGIN INSERT INTO Found (Code) VALUES (NEW.Code); END;",
         "BEFORE INSERT ON Survey BEGIN DELETE FROM Survey WHERE Code <> NEW.Code; END", "3000", others},
        {"earlier entries changed after the insert", plain,
         "AFTER INSERT ON Survey BEGIN UPDATE Survey SET Code = NEW.Code WHERE rowid <> NEW.rowid; END",
         "3000", others},
        {"the postcode declared unique, to replace the earlier entry",
         "CREATE TABLE Survey (Date DATETIME, Code SMALLINT UNIQUE ON CONFLICT REPLACE);", nullptr, "0800",
         refused},
        {"a check of the values", "CREATE TABLE Survey (Date DATETIME, Code SMALLINT CHECK (Code < 3000));",
         nullptr, "3000", refused},
        // The index is out of Kestrova's reach: written in a stand-in order, it would be out of
        // order for the tool that made it.
        {"a trigger that writes into an index in a collation Kestrova lacks",
         "CREATE TABLE Survey (Date DATETIME, Code SMALLINT); CREATE TABLE Tills (Name TEXT);"
         "CREATE INDEX TillNames ON Tills (Name COLLATE SHOPORDER); INSERT INTO Tills VALUES ('front'), "
         "('back');",
         "AFTER INSERT ON Survey BEGIN INSERT INTO Log VALUES ('till'); INSERT INTO Tills VALUES ('till ' || "
         "NEW.Code); END",
         "3000", unknownOrder},
        {"a trigger that refuses the entry", plain,
         "BEFORE INSERT ON Survey BEGIN SELECT RAISE(ABORT, 'No entries after closing time'); END", "3000",
         refused},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PrepareFileAnew(QByteArray(c.table) + "CREATE TABLE Log (What TEXT);"
                                              "INSERT INTO Survey VALUES ('2026-12-01 08:00:00', 800);");
        if (c.trigger)
            PrepareFile((QByteArray("CREATE TRIGGER rule ") + c.trigger).constData());
        OpenSurveyDatabase();
        const QByteArray before = Contents(SurveyDatabasePath());
        postcodeBox = c.postcode;
        AddSurveyEntry();
        EXPECT_EQ(resets, 0);
        ASSERT_EQ(messages.size(), 1u);
        ExpectNotSaved(messages[0], c.postcode, c.says);
        ExpectNotSaved(messages[0], c.postcode, "Remove that rule from the file, or move the file away");
        // What became of the row, where the message tells: a rule that changed other rows had it
        // written, and Kestrova took it back; a rule that set it aside kept it from the file.
        if (c.says == others || c.says == unknownOrder)
            ExpectNotSaved(messages[0], c.postcode,
                           "Kestrova has taken the row back and left the file as it is.");
        else if (c.says == setAside)
            ExpectNotSaved(messages[0], c.postcode, "rows after it. Kestrova has left the file as it is.");
        EXPECT_FALSE(c.says != others && c.says != unknownOrder &&
                     messages[0].text.contains("taken the row back"))
            << messages[0].text.toStdString();
        EXPECT_EQ(Contents(SurveyDatabasePath()), before);
        CloseSurveyStore();
        EXPECT_EQ(QueryFile(SurveyDatabasePath(), "SELECT COUNT(*) FROM Log").at(0).at(0).toInt(), 0);
        const auto rows = SurveyRows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0], std::make_pair(QString("2026-12-01 08:00:00"), QVariant(800)));
    }
}

// Another program's rules that write to tables of their own when an entry is added (a full-text
// index of the entries, a log kept in a table without row ids, a log emptied and written anew)
// change no entry: every entry is stored and told as stored, and the rule's writes stay with it.
TEST_F(SurveyStore, RulesThatWriteOnlyToOtherTablesLetEveryEntryIn)
{
    const struct
    {
        const char *name;
        const char *rules;
        const char *count; // the rows the rule wrote
        int counted;       // after two entries
    } cases[] = {
        {"a full-text index of the entries",
         "CREATE VIRTUAL TABLE Found USING fts5(Code);"
         "CREATE TRIGGER found AFTER INSERT ON Survey BEGIN "
         "INSERT INTO Found (rowid, Code) VALUES (NEW.rowid, NEW.Code); END;",
         "SELECT COUNT(*) FROM Found WHERE Found MATCH '3000 OR 4000'", 2},
        {"a log in a table without row ids",
         "CREATE TABLE Log (Id INTEGER PRIMARY KEY, What TEXT) WITHOUT ROWID;"
         "CREATE TRIGGER logged AFTER INSERT ON Survey BEGIN INSERT INTO Log VALUES (NEW.rowid, NEW.Code); "
         "END;",
         "SELECT COUNT(*) FROM Log", 2},
        // The engine would empty the log at once, telling none of the rows it deletes.
        {"a log emptied before each entry",
         "CREATE TABLE Log (What TEXT); INSERT INTO Log VALUES ('before');"
         "CREATE TRIGGER logged BEFORE INSERT ON Survey BEGIN DELETE FROM Log; "
         "INSERT INTO Log VALUES (NEW.Code); END;",
         "SELECT COUNT(*) FROM Log WHERE What = 4000", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PrepareFileAnew(QByteArray("CREATE TABLE Survey (Date DATETIME, Code SMALLINT);") + c.rules);
        OpenSurveyDatabase();
        for (const char *code : {"3000", "4000"}) {
            postcodeBox = code;
            AddSurveyEntry();
        }
        EXPECT_EQ(resets, 2);
        EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
        const auto rows = SurveyRows();
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[1].second, QVariant(4000));
        EXPECT_EQ(QueryFile(SurveyDatabasePath(), c.count).at(0).at(0).toInt(), c.counted);
    }
}

// Something other than a file where the engine keeps the survey's journal, there at start or put
// there while the program runs: the clerk is told what stands in the way and what to do; once it
// is gone, the survey opens and takes entries.
TEST_F(SurveyStore, WhatStandsWhereTheJournalGoesIsToldWithWhatToDo)
{
    const QString journal = SurveyDatabasePath() + "-journal";
    const struct
    {
        const char *name;
        bool whileRunning;
        std::function<void()> put;
        const char *says;
    } cases[] = {
        {"a folder before the start", false, [&] { ASSERT_TRUE(QDir().mkdir(journal)); },
         ", and a folder stands there"},
        {"a link put there while the program runs", true,
         [&] { ASSERT_TRUE(QFile::link(folder.filePath("kept-journal"), journal)); },
         ", and a link, which the engine does not follow, stands there"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PrepareFileAnew("CREATE TABLE Survey (Date DATETIME, Code SMALLINT);");
        if (!c.whileRunning)
            c.put();
        QString said;
        try {
            OpenSurveyDatabase();
            if (c.whileRunning) {
                c.put();
                postcodeBox = "3000";
                AddSurveyEntry();
                ASSERT_EQ(messages.size(), 1u);
                said = messages[0].text;
            }
        } catch (const StoreError &error) {
            EXPECT_EQ(error.failure(), platform::dao::Failure::JournalInTheWay);
            said = error.text();
        }
        EXPECT_EQ(resets, 0);
        EXPECT_TRUE(said.contains(QDir::toNativeSeparators(journal) + c.says)) << said.toStdString();
        EXPECT_TRUE(said.contains("move or rename it, then try again.")) << said.toStdString();
        CloseSurveyStore();
        ASSERT_TRUE(QDir().rmdir(journal) || QFile::remove(journal));
        messages.clear();
        OpenSurveyDatabase();
        postcodeBox = "3000";
        AddSurveyEntry();
        EXPECT_EQ(resets, 1);
        EXPECT_EQ(SurveyRows().size(), 1u);
    }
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
    // What the clerk can do about a rule that may set aside every later entry too.
    ExpectNotSaved(messages[0], "3000",
                   "Remove that rule from the file, or move the file away: a new survey is then made at the "
                   "next start.");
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
            EXPECT_TRUE(error.text().contains("Kestrova has left it as it is: move or rename it, and a new "
                                              "survey is made at the next start."))
                << error.text().toStdString();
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
        EXPECT_TRUE(error.text().contains("cannot be created: its folder is missing or cannot hold it. Make "
                                          "sure that the folder is there and can take new files, then start "
                                          "Kestrova again."))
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
