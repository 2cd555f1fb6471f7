#include "AnalysisFixture.h"
#include "QtPrinters.h"
#include "ScopedSetting.h"
#include "WindowInput.h"

#include "analysis/core/RegionCodes.h"
#include "platform/Sqlite.h"

#include <limits>
#include <map>
#include <set>

namespace {

using platform::dao::dbInteger;
using platform::dao::dbLong;
using platform::dao::dbOpenDynaset;

const QString NoBreak = QStringLiteral("\u00A0");

class AnalyseSales : public AnalysisFixture
{
protected:
    void SetUp() override
    {
        AnalysisFixture::SetUp();
        SetRange(At(10, 0), At(12, 23, 59, 59));
    }

    // The region label of a postcode's town text, as the region list shows it.
    static QString RegionOf(int postcode) { return RegionLabelOf(RegionCodeOf(Town(postcode))); }

    static std::set<QString> FirstColumn(const std::vector<QStringList> &rows)
    {
        std::set<QString> texts;
        for (const QStringList &row : rows)
            texts.insert(row[0]);
        return texts;
    }

    // The number of entries in the file, read through the program's own connection.
    static qint64 SurveyCount()
    {
        platform::sqlite::Statement count(SurveyDatabase->Handle(), "SELECT COUNT(*) FROM Survey");
        return count.Step() ? count.Int64(0) : -1;
    }
};

TEST_F(AnalyseSales, CountsTheWholeOfBothDaysOfTheRangeInEitherOrder)
{
    Store(At(10, 0, 0, 0), 800);     // the first moment of the range
    Store(At(12, 23, 59, 59), 2000); // the last moment
    Store(At(11), 5000);
    Store(At(9, 23, 59, 59), 3000); // a second too early
    Store(At(13, 0, 0, 0), 4000);   // a second too late
    const struct
    {
        const char *name;
        QDateTime from, to;
    } ranges[] = {
        {"in order", At(10, 9, 30), At(12, 9, 30)},
        {"reversed", At(12, 17, 0), At(10, 8, 0)},
    };
    for (const auto &r : ranges) {
        SCOPED_TRACE(r.name);
        shown.clear();
        SetRange(r.from, r.to);
        AnalyseSales_Click();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(FirstColumn(shown[0].postcodes), (std::set<QString>{"800", "2000", "5000"}));
        EXPECT_EQ(FirstColumn(shown[0].regions),
                  (std::set<QString>{RegionOf(800), RegionOf(2000), RegionOf(5000)}));
        EXPECT_EQ(shown[0].from, "Tuesday, 10 March 2026");
        EXPECT_EQ(shown[0].to, "Thursday, 12 March 2026");
        EXPECT_EQ(shown[0].period, "ISO:(20260310 to 20260312)");
        EXPECT_EQ(shown[0].selected, 0);
        EXPECT_EQ(entry->From_Date->Value(), At(10, 0, 0, 0));
        EXPECT_EQ(entry->To_Date->Value(), At(12, 23, 59, 59));
    }
}

TEST_F(AnalyseSales, TwoEntriesOfOnePostcodeMakeOneItemInEachList)
{
    ASSERT_TRUE(Town(800).endsWith(",\u00A0NT"));
    Store(At(11, 9), 800);
    Store(At(11, 10), 800);
    AnalyseSales_Click();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].regions, (std::vector<QStringList>{{NoBreak + "NT", " 2"}}));
    EXPECT_EQ(shown[0].postcodes, (std::vector<QStringList>{{"800", Town(800), " 2"}}));
}

// The lists are filled by region code and by postcode, here the smallest count first; the
// report opens with the largest count at the top of each.
TEST_F(AnalyseSales, TheReportOpensWithTheLargestCountsFirst)
{
    for (const auto &[postcode, entries] : {std::pair{800, 1}, {2000, 2}, {5000, 3}})
        for (int i = 0; i < entries; ++i)
            Store(At(11), postcode);
    AnalyseSales_Click();
    ASSERT_EQ(shown.size(), 1u);
    const auto firstColumn = [](const std::vector<QStringList> &rows) {
        QStringList texts;
        for (const QStringList &row : rows)
            texts << row[0];
        return texts;
    };
    EXPECT_EQ(firstColumn(shown[0].postcodes), (QStringList{"5000", "2000", "800"}));
    EXPECT_EQ(firstColumn(shown[0].regions), (QStringList{RegionOf(5000), RegionOf(2000), RegionOf(800)}));
}

TEST_F(AnalyseSales, CountsArePaddedToTheWidthOfTheLargest)
{
    ASSERT_EQ(RegionOf(2000), NoBreak + "Sydney");
    const struct
    {
        int darwin, sydney;
        const char *darwinText, *sydneyText;
    } cases[] = {
        {1, 0, "1", nullptr}, {1, 1, "1", "1"},      {2, 1, " 2", " 1"},
        {10, 9, "10", " 9"},  {11, 9, " 11", "  9"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.darwin << " and " << c.sydney);
        SurveyDatabase->DeleteTableDef("Survey");
        CreateSurveyTable();
        for (int i = 0; i < c.darwin; ++i)
            Store(At(11), 800);
        for (int i = 0; i < c.sydney; ++i)
            Store(At(11), 2000);
        shown.clear();
        AnalyseSales_Click();
        ASSERT_EQ(shown.size(), 1u);
        std::vector<QStringList> regions{{NoBreak + "NT", c.darwinText}};
        std::vector<QStringList> postcodes{{"800", Town(800), c.darwinText}};
        // Largest count first; equal counts in the order added, by region code and postcode.
        if (c.sydneyText) {
            regions.push_back({NoBreak + "Sydney", c.sydneyText});
            postcodes.push_back({"2000", Town(2000), c.sydneyText});
        }
        EXPECT_EQ(shown[0].regions, regions);
        EXPECT_EQ(shown[0].postcodes, postcodes);
    }
}

TEST_F(AnalyseSales, EntriesWithoutARegionCountNowhere)
{
    // No town text (below the first town row, the region counters' own codes, past the last
    // row), or not a postcode at all.
    for (const int code : {0, 1, 12, 19, 100, 9999, -5, 12000})
        Store(At(11), code);
    ASSERT_TRUE(Town(9999).isEmpty());
    Store(At(11), 800);
    AnalyseSales_Click();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].regions, (std::vector<QStringList>{{NoBreak + "NT", "1"}}));
    EXPECT_EQ(shown[0].postcodes, (std::vector<QStringList>{{"800", Town(800), "1"}}));
    EXPECT_TRUE(messages.empty());
}

// Another tool may give an entry any row number a 64-bit integer holds, the largest and the
// smallest among them. The run counts every entry of the period wherever its row lies, and the
// progress bar, which follows the walk over the row numbers, stays from 0 to below its maximum.
TEST_F(AnalyseSales, EntriesAtTheFarthestRowNumbersAreCounted)
{
    constexpr qint64 Largest = std::numeric_limits<qint64>::max();
    constexpr qint64 Smallest = std::numeric_limits<qint64>::min();
    struct Row
    {
        qint64 rowid;
        int postcode;
        const char *date = "2026-03-11 12:00:00";
    };
    const struct
    {
        const char *name;
        std::vector<Row> rows;
    } cases[] = {
        {"small rows and the largest",
         {{1, 800}, {2, 2000}, {3, 800, "2026-03-13 00:00:00"}, {Largest - 1, 800}, {Largest, 800}}},
        {"rows spread over the whole range",
         {{Smallest, 800}, {Smallest + 1, 2000}, {-1, 800}, {0, 800}, {1LL << 40, 800}, {Largest, 2000}}},
        {"a small row and the largest alone", {{1, 2000}, {Largest, 800}}},
        {"the largest alone", {{Largest, 800}}},
        {"the smallest alone", {{Smallest, 800}}},
    };
    // The bar shows where every slice of the walk begins, not only those about 10 ms apart.
    const ScopedPendingEventsInterval everyPass(0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SurveyDatabase->DeleteTableDef("Survey");
        CreateSurveyTable();
        std::map<QString, int> expected;
        for (const Row &row : c.rows) {
            platform::sqlite::Statement insert(SurveyDatabase->Handle(),
                                               "INSERT INTO Survey (rowid, Date, Code) VALUES (?1, ?2, ?3)");
            insert.Bind(1, row.rowid).Bind(2, QString::fromLatin1(row.date)).Bind(3, row.postcode).Run();
            if (QString::fromLatin1(row.date) <= At(12, 23, 59, 59).toString("yyyy-MM-dd hh:mm:ss")) {
                ++expected[QString::number(row.postcode)];
                ++expected[RegionOf(row.postcode)];
            }
        }
        std::vector<int> progress;
        const QMetaObject::Connection watch = QObject::connect(entry->Progress, &QProgressBar::valueChanged,
                                                               [&](int value) { progress.push_back(value); });
        shown.clear();
        AnalyseSales_Click();
        QObject::disconnect(watch);
        ASSERT_EQ(shown.size(), 1u);
        std::map<QString, int> counted;
        for (const QStringList &row : shown[0].regions)
            counted[row[0]] = row[1].trimmed().toInt();
        for (const QStringList &row : shown[0].postcodes)
            counted[row[0]] = row[2].trimmed().toInt();
        EXPECT_EQ(counted, expected);
        EXPECT_TRUE(messages.empty());
        for (const int value : progress) {
            EXPECT_GE(value, 0);
            EXPECT_LT(value, entry->Progress->maximum());
        }
    }
}

TEST_F(AnalyseSales, RunningTwiceGivesTheSameListsAndLeavesNoTable)
{
    for (const int code : {800, 810, 2000, 2000, 3000, 6000, 7000, 2600})
        Store(At(11), code);
    AnalyseSales_Click();
    AnalyseSales_Click();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].regions, shown[1].regions);
    EXPECT_EQ(shown[0].postcodes, shown[1].postcodes);
    EXPECT_EQ(shown[0].postcodes.size(), 7u);
    EXPECT_FALSE(SurveyDatabase->HasTable("Analysis"));
    EXPECT_EQ(entry->Label3->text(), "");
    EXPECT_EQ(entry->Progress->value(), 0);
}

TEST_F(AnalyseSales, WhileTheReportIsOpenTheTableAnalysisHoldsEveryCounter)
{
    for (const int code : {800, 800, 2000, 9999})
        Store(At(11), code);
    struct Counters
    {
        long rows = 0, inOrder = 0, total = 0;
        std::map<int, int> sales;
    } seen;
    onShow = [&](Report &) {
        platform::sqlite::Statement query(SurveyDatabase->Handle(),
                                          "SELECT count(*), sum(Code = rowid), sum(Sales) FROM Analysis");
        ASSERT_TRUE(query.Step());
        seen.rows = static_cast<long>(query.Int64(0));
        seen.inOrder = static_cast<long>(query.Int64(1));
        seen.total = static_cast<long>(query.Int64(2));
        platform::sqlite::Statement counted(SurveyDatabase->Handle(),
                                            "SELECT Code, Sales FROM Analysis WHERE Sales > 0");
        while (counted.Step())
            seen.sales[static_cast<int>(counted.Int64(0))] = static_cast<int>(counted.Int64(1));
    };
    AnalyseSales_Click();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(seen.rows, 9999);
    EXPECT_EQ(seen.inOrder, 9999); // the k-th row holds key k
    EXPECT_EQ(seen.total, 6);
    EXPECT_EQ(seen.sales, (std::map<int, int>{{1, 2}, {12, 1}, {800, 2}, {2000, 1}}));
    EXPECT_FALSE(SurveyDatabase->HasTable("Analysis"));
}

TEST_F(AnalyseSales, AnEmptyStoreOpensAnEmptyReportWithItsDates)
{
    ASSERT_EQ(SurveyCount(), 0);
    AnalyseSales_Click();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].regions.empty());
    EXPECT_TRUE(shown[0].postcodes.empty());
    EXPECT_EQ(shown[0].from, "Tuesday, 10 March 2026");
    EXPECT_EQ(shown[0].to, "Thursday, 12 March 2026");
    EXPECT_TRUE(messages.empty());
}

TEST_F(AnalyseSales, ATableLeftByAnEarlierRunIsNeverCountedFrom)
{
    const struct
    {
        const char *name;
        std::vector<std::pair<const char *, platform::dao::FieldType>> fields;
    } leftovers[] = {
        {"counters", {{"Code", dbInteger}, {"Sales", dbLong}}},
        {"another layout", {{"Sales", dbLong}}},
    };
    Store(At(11), 800);
    for (const auto &l : leftovers) {
        SCOPED_TRACE(l.name);
        auto def = SurveyDatabase->CreateTableDef("Analysis");
        for (const auto &[name, type] : l.fields)
            def.AppendField(def.CreateField(name, type));
        SurveyDatabase->AppendTableDef(def);
        auto rows = SurveyDatabase->OpenRecordset("Analysis", dbOpenDynaset);
        for (int k = 1; k <= 30; ++k) {
            rows->AddNew();
            rows->SetValue("Sales", 50);
            rows->Update();
        }
        rows.reset();
        shown.clear();
        AnalyseSales_Click();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].regions, (std::vector<QStringList>{{NoBreak + "NT", "1"}}));
        EXPECT_EQ(shown[0].postcodes, (std::vector<QStringList>{{"800", Town(800), "1"}}));
        EXPECT_FALSE(SurveyDatabase->HasTable("Analysis"));
    }
}

TEST_F(AnalyseSales, ASecondClickDuringARunDoesNothing)
{
    Store(At(11), 800);
    Store(At(11), 2000);
    // The analysis button, clicked as the clerk clicks it, in the grown window.
    input::ShowActive(entry);
    input::Click(entry->menuBar(), entry->Analyse);
    ASSERT_TRUE(entry->AnalyseSales->isVisible());
    for (const RunPart &part : BeforeTheReport) {
        SCOPED_TRACE(part.name);
        shown.clear();
        // The window's first activation reset the range.
        SetRange(At(10, 0), At(12, 23, 59, 59));
        part.during([this] { input::Click(entry->AnalyseSales); });
        AnalyseSales_Click();
        EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(FirstColumn(shown[0].postcodes), (std::set<QString>{"800", "2000"}));
        // Once the run is over, the button works again.
        SetRange(At(10, 0), At(12, 23, 59, 59));
        input::Click(entry->AnalyseSales);
        EXPECT_EQ(shown.size(), 2u);
    }
}

TEST_F(AnalyseSales, TheRangeIsFixedWhenTheRunStarts)
{
    Store(At(11), 800);
    Store(At(20), 2000);
    Store(At(21), 3000);
    const struct
    {
        const char *name;
        std::function<void(Entry &)> meanwhile;
    } cases[] = {
        {"pickers changed",
         [](Entry &e) {
             e.From_Date->SetValue(At(19, 0));
             e.To_Date->SetValue(At(22, 0));
         }},
        {"main window activated", [](Entry &e) { e.Form_Activate(); }},
    };
    for (const RunPart &part : BeforeTheReport)
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + part.name);
            SetRange(At(10, 0), At(12, 23, 59, 59));
            shown.clear();
            part.during([this, &c] { c.meanwhile(*entry); });
            AnalyseSales_Click();
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(FirstColumn(shown[0].postcodes), std::set<QString>{"800"});
            EXPECT_EQ(shown[0].from, "Tuesday, 10 March 2026");
            EXPECT_EQ(shown[0].to, "Thursday, 12 March 2026");
            // The HTML report names the period that was counted.
            EXPECT_EQ(shown[0].period, "ISO:(20260310 to 20260312)");
        }
}

TEST_F(AnalyseSales, EntriesStoredDuringARunAreKeptButNotCounted)
{
    // The range takes in the moment of the new entry (the fixed clock) as well.
    SetRange(At(10, 0), QDateTime(clock.date(), QTime(23, 59, 59)));
    for (const int code : {800, 2000, 5000})
        Store(At(11), code);
    DuringTheCount([this] {
        entry->Code_Text->setText("3000");
        AddSurveyEntry();
    });
    AnalyseSales_Click();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(FirstColumn(shown[0].postcodes), (std::set<QString>{"800", "2000", "5000"}));
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(SurveyCount(), 4);
    // The next run counts it.
    SetRange(At(10, 0), QDateTime(clock.date(), QTime(23, 59, 59)));
    AnalyseSales_Click();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(FirstColumn(shown[1].postcodes), (std::set<QString>{"800", "2000", "3000", "5000"}));
}

TEST_F(AnalyseSales, TheStatusLineFollowsTheRun)
{
    for (int i = 0; i < 3; ++i)
        Store(At(11), 800);
    std::vector<QString> seen;
    bool showing = false;
    std::function<void()> watch = [&] {
        if (showing)
            return;
        if (seen.empty() || seen.back() != entry->Label3->text())
            seen.push_back(entry->Label3->text());
        EXPECT_LT(entry->Progress->value(), 100);
        DuringTheRun(watch);
    };
    DuringTheRun(watch);
    onShow = [&](Report &) {
        showing = true;
        EXPECT_EQ(entry->Label3->text(), "");
        EXPECT_EQ(entry->Progress->value(), 0);
    };
    AnalyseSales_Click();
    QCoreApplication::processEvents(); // the last watch, which stops
    EXPECT_EQ(seen, (std::vector<QString>{"Analysing Data", "Compiling Report"}));
}

// The clerk's keys and clicks come through while the run counts and while it fills the report,
// never while it holds a transaction: an entry stored meanwhile is on disk when the store says
// so, and no rollback of the run can take it back.
TEST_F(AnalyseSales, InputComesThroughOnlyWhileTheRunHoldsNoTransaction)
{
    for (int i = 0; i < 3; ++i)
        Store(At(11), 800);
    std::set<QString> phases;
    bool showing = false;
    std::function<void()> watch = [&] {
        if (showing)
            return;
        phases.insert(entry->Label3->text());
        EXPECT_FALSE(SurveyDatabase->InTransaction()) << entry->Label3->text().toStdString();
        DuringTheRun(watch);
    };
    DuringTheRun(watch);
    onShow = [&](Report &) { showing = true; };
    AnalyseSales_Click();
    QCoreApplication::processEvents(); // the last watch, which stops
    EXPECT_EQ(phases, (std::set<QString>{"Analysing Data", "Compiling Report"}));
}

// The main window closed while the run reads the file through or counts it ends the run: no
// report, and nothing left behind in the file. Closed before the run has begun to make its table
// of counters, the run writes nothing at all: a table that an earlier run left (the program was
// ended while its report was open) stays for the next run to drop.
TEST_F(AnalyseSales, ClosingTheMainWindowDuringARunEndsIt)
{
    Store(At(11), 800);
    for (const RunPart &part : BeforeTheReport) {
        SCOPED_TRACE(part.name);
        if (!entry) {
            CloseSurveyStore();
            entry = Entry::Instance();
            ASSERT_NE(entry, nullptr);
        }
        CreateTableByScratchDef("Analysis", {{"Code", dbInteger}, {"Sales", dbLong}});
        QByteArray closedAs;
        part.during([&] {
            closedAs = Contents(SurveyDatabasePath());
            Entry::Release();
        });
        AnalyseSales_Click();
        entry = nullptr;
        EXPECT_TRUE(shown.empty());
        EXPECT_FALSE(SurveyDatabase->InTransaction());
        if (part.during == DuringTheRun) {
            EXPECT_TRUE(Contents(SurveyDatabasePath()) == closedAs) << "the run wrote to the file";
            ASSERT_TRUE(SurveyDatabase->HasTable("Analysis"));
            SurveyDatabase->DeleteTableDef("Analysis");
        } else {
            EXPECT_FALSE(SurveyDatabase->HasTable("Analysis"));
        }
    }
}

// The survey file refused while the run lets window events through (an entry stored meanwhile
// found it damaged) ends the run too: no report is shown, and nothing more is written to the file.
TEST_F(AnalyseSales, RefusingTheFileDuringARunEndsIt)
{
    Store(At(11), 800);
    for (const RunPart &part : BeforeTheReport) {
        SCOPED_TRACE(part.name);
        messages.clear();
        if (!entry) {
            CloseSurveyStore();
            entry = Entry::Instance();
            ASSERT_NE(entry, nullptr);
            ASSERT_FALSE(Entry::SurveyFileRefused());
        }
        QByteArray refusedAs;
        part.during([&] {
            SurveyRefused(platform::dao::Describe(platform::dao::Failure::Damaged, SurveyDatabasePath()));
            refusedAs = Contents(SurveyDatabasePath());
        });
        AnalyseSales_Click();
        ASSERT_TRUE(Entry::SurveyFileRefused());
        EXPECT_TRUE(shown.empty());
        EXPECT_FALSE(SurveyDatabase->InTransaction());
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].icon, platform::vbCritical);
        EXPECT_TRUE(Contents(SurveyDatabasePath()) == refusedAs) << "the run wrote to the refused file";
        Entry::Release();
        entry = nullptr;
    }
}

TEST_F(AnalyseSales, ARunThatCannotMakeItsTableSaysSoAndLeavesThingsAsTheyWere)
{
    Store(At(11), 800);
    // A view of that name stands in for a table that cannot be made.
    platform::sqlite::Exec(SurveyDatabase->Handle(), "CREATE VIEW Analysis AS SELECT 1");
    AnalyseSales_Click();
    EXPECT_TRUE(shown.empty());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith("The analysis could not be completed."))
        << messages[0].text.toStdString();
    EXPECT_EQ(messages[0].icon, platform::vbExclamation);
    EXPECT_FALSE(SurveyDatabase->InTransaction());
    EXPECT_EQ(entry->Label3->text(), "");
    platform::sqlite::Exec(SurveyDatabase->Handle(), "DROP VIEW Analysis");
    AnalyseSales_Click();
    EXPECT_EQ(shown.size(), 1u);
}

// A run that fails while it writes its counters takes its transaction back: an entry stored
// after it is committed on its own, and is in the file once the program has closed it.
TEST_F(AnalyseSales, ARunThatFailsWhileStoringItsCountersLeavesNoTransactionOpen)
{
    Store(At(11), 800);
    // Once the run has made its table, a rule of this connection alone refuses one counter, as a
    // full disk would.
    DuringTheCount([] {
        platform::sqlite::Exec(
            SurveyDatabase->Handle(),
            "CREATE TEMP TRIGGER refuse BEFORE INSERT ON main.Analysis WHEN NEW.Code = 5000 "
            "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    });
    AnalyseSales_Click();
    EXPECT_TRUE(shown.empty());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith("The analysis could not be completed."))
        << messages[0].text.toStdString();
    EXPECT_FALSE(SurveyDatabase->InTransaction());
    entry->Code_Text->setText("3000");
    AddSurveyEntry();
    EXPECT_EQ(messages.size(), 1u);
    CloseSurveyStore();
    std::vector<int> stored;
    for (const auto &[date, code] : SurveyRows())
        stored.push_back(code.toInt());
    EXPECT_EQ(stored, (std::vector<int>{800, 3000}));
}

} // namespace
