#include "analysis/core/SalesCount.h"

#include "QtPrinters.h"
#include "ScopedSetting.h"

#include <QString>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <limits>
#include <map>
#include <stdexcept>
#include <string>

namespace {

const QString NoBreak = QStringLiteral("\u00A0");

// A few town texts in place of the town table, and the table as it was afterwards.
class Counting : public testing::Test
{
protected:
    void SetUp() override
    {
        saved = TownByPostcode;
        TownByPostcode.fill(QString());
        TownByPostcode[800] = "Darwin," + NoBreak + "NT";
        TownByPostcode[2000] = "Sydney," + NoBreak + "Sydney";
        TownByPostcode[2600] = "Canberra," + NoBreak + "ACT";
        TownByPostcode[4000] = "Nowhere," + NoBreak + "XX"; // a label of no region
        TownByPostcode[4001] = "Cut,";                      // nothing after the comma
    }
    void TearDown() override { TownByPostcode = saved; }

    std::array<QString, TownTableSize> saved;
};

TEST_F(Counting, AnEntryRaisesItsRegionAndItsPostcodeOrNothing)
{
    const struct
    {
        int postcode;
        bool counted;
    } cases[] = {
        {800, true}, {2000, true},   {2600, true},   {4000, false}, {4001, false}, // no known region
        {0, false},  {12, false},    {9999, false},                                // no town text
        {-5, false}, {10000, false}, {12000, false},                               // outside the town table
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.postcode);
        SalesTally tally;
        EXPECT_EQ(CountEntry(tally, c.postcode), c.counted);
        int total = 0;
        for (const int sales : tally.sales)
            total += sales;
        EXPECT_EQ(total, c.counted ? 2 : 0);
    }
    SalesTally tally;
    CountEntry(tally, 2000);
    CountEntry(tally, 2000);
    CountEntry(tally, 800);
    EXPECT_EQ(tally.sales[12], 2); // Sydney
    EXPECT_EQ(tally.sales[2000], 2);
    EXPECT_EQ(tally.sales[1], 1); // NT
    EXPECT_EQ(tally.sales[800], 1);
}

TEST_F(Counting, EachListIsPaddedToTheWidthOfItsLargestCount)
{
    const struct
    {
        int darwin, sydney;
        const char *darwinText, *sydneyText;
    } cases[] = {
        {0, 0, nullptr, nullptr}, {1, 0, "1", nullptr},  {1, 1, "1", "1"},       {2, 1, " 2", " 1"},
        {10, 9, "10", " 9"},      {11, 9, " 11", "  9"}, {100, 1, "100", "  1"}, {101, 1, " 101", "   1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.darwin << " and " << c.sydney);
        SalesTally tally;
        for (int i = 0; i < c.darwin; ++i)
            CountEntry(tally, 800);
        for (int i = 0; i < c.sydney; ++i)
            CountEntry(tally, 2000);
        std::vector<std::pair<QString, QString>> regions, expectedRegions;
        std::vector<std::vector<QString>> postcodes, expectedPostcodes;
        for (const RegionTotal &t : RegionTotals(tally))
            regions.emplace_back(t.label, t.sales);
        for (const PostcodeTotal &t : PostcodeTotals(tally))
            postcodes.push_back({t.postcode, t.town, t.sales});
        // Regions in region-code order (NT before Sydney), postcodes in postcode order.
        if (c.darwinText) {
            expectedRegions.emplace_back(NoBreak + "NT", c.darwinText);
            expectedPostcodes.push_back({"800", TownByPostcode[800], c.darwinText});
        }
        if (c.sydneyText) {
            expectedRegions.emplace_back(NoBreak + "Sydney", c.sydneyText);
            expectedPostcodes.push_back({"2000", TownByPostcode[2000], c.sydneyText});
        }
        EXPECT_EQ(regions, expectedRegions);
        EXPECT_EQ(postcodes, expectedPostcodes);
    }
}

// The walk over a table Survey of its own, with the layout the program gives it.
class SurveyWalk : public Counting
{
protected:
    void SetUp() override
    {
        Counting::SetUp();
        ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
        Exec("CREATE TABLE Survey (\"Date\" DATETIME, \"Code\" SMALLINT)");
    }
    void TearDown() override
    {
        sqlite3_close(db);
        Counting::TearDown();
    }

    void Exec(const std::string &sql)
    {
        char *message = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            const std::string text = message ? message : "?";
            sqlite3_free(message);
            throw std::runtime_error(text + " in " + sql);
        }
    }

    SalesTally Count(const std::function<void(std::uint64_t, std::uint64_t)> &between = {})
    {
        SalesTally tally;
        CountSurveyEntries(db, From, To, tally, [&](std::uint64_t walked, std::uint64_t span) {
            if (between)
                between(walked, span);
        });
        return tally;
    }

    const QString From = QStringLiteral("2026-03-10 00:00:00");
    const QString To = QStringLiteral("2026-03-12 23:59:59");
    sqlite3 *db = nullptr;
};

TEST_F(SurveyWalk, CountsTheEntriesOfThePeriodThatHaveAValidDateAndAPostcode)
{
    // Each row: the date and code as SQL values, and whether it counts for 800 (NT). A code
    // counts only when it is a whole number 0-9999, and then as itself.
    const struct
    {
        const char *date, *code;
        bool counted;
    } rows[] = {
        {"'2026-03-10 00:00:00'", "800", true},   // the first moment of the period
        {"'2026-03-12 23:59:59'", "800", true},   // the last moment
        {"'2026-03-11 09:00:00'", "'800'", true}, // a code typed as text is kept as a number
        {"'2026-03-11 09:00:00'", "800.0", true},
        {"'2026-03-09 23:59:59'", "800", false}, // a second early
        {"'2026-03-13 00:00:00'", "800", false}, // a second late
        {"'2026-03-11 25:00:00'", "800", false}, // not a valid time
        {"20260311", "800", false},              // a number that is no day number
        {"NULL", "800", false},
        {"x'323032362D30332D31312030393A30303A3030'", "800", false}, // the bytes of a date, as a blob
        {"'2026-03-11 09:00:00'", "NULL", false},
        {"'2026-03-11 09:00:00'", "'abc'", false},
        {"'2026-03-11 09:00:00'", "x'0320'", false},
        {"'2026-03-11 09:00:00'", "4000", false}, // no known region
        {"'2026-03-11 09:00:00'", "70000", false},
        // Codes that other tools wrote and that are no postcode: none stands for 800.
        {"'2026-03-11 09:00:00'", "1099511628576", false}, // 2^40 + 800
        {"'2026-03-11 09:00:00'", "4294968096", false},    // 2^32 + 800
        {"'2026-03-11 09:00:00'", "-4294966496", false},   // -2^32 + 800
        {"'2026-03-11 09:00:00'", "799.7", false},
        {"'2026-03-11 09:00:00'", "800.3", false},
        {"'2026-03-11 09:00:00'", "'800.5'", false},
        {"'2026-03-11 09:00:00'", "'800abc'", false},
        {"'2026-03-11 09:00:00'", "800e0", true},   // a whole number, written as a real
        {"'2026-03-11 09:00:00'", "'0800'", true},  // its digits as text
        {"'2026-03-11 09:00:00'", "'800.0'", true}, // a whole number as text
    };
    // The program's layout, and Code columns that other tools made: without a type, which keeps
    // texts and reals as they were written, and as text, which keeps every code as text.
    for (const char *layout : {"\"Code\" SMALLINT", "\"Code\"", "\"Code\" TEXT"}) {
        SCOPED_TRACE(layout);
        Exec("DROP TABLE Survey");
        Exec(std::string("CREATE TABLE Survey (\"Date\" DATETIME, ") + layout + ")");
        int expected = 0;
        for (const auto &row : rows) {
            Exec(std::string("INSERT INTO Survey VALUES (") + row.date + ", " + row.code + ")");
            expected += row.counted;
        }
        const SalesTally tally = Count();
        EXPECT_EQ(tally.sales[1], expected);
        EXPECT_EQ(tally.sales[800], expected);
        int total = 0;
        for (const int sales : tally.sales)
            total += sales;
        EXPECT_EQ(total, 2 * expected);
    }
}

// Dates that other tools wrote in the forms that the engine's date functions read count as the
// moment they name, each form at both ends of a period and just outside it: the month of March
// 2026, in a shop on Sydney's clock (ten hours ahead of UTC, eleven in summer, which lasts until
// 5 April). A date with a time zone names a moment that the shop's clock tells in its own time.
TEST_F(SurveyWalk, CountsEveryDateThatNamesAMomentOfThePeriodInAFormTheEngineReads)
{
    const ScopedTimeZone sydney("AEST-10AEDT,M10.1.0,M4.1.0/3"); // POSIX rules: no zone files needed
    const QString first = QStringLiteral("2026-03-01 00:00:00");
    const QString last = QStringLiteral("2026-03-31 23:59:59");
    const struct
    {
        const char *name;
        const char *date; // as an SQL value
        bool counted;
    } rows[] = {
        {"the program's layout, first moment", "'2026-03-01 00:00:00'", true},
        {"the program's layout, last moment", "'2026-03-31 23:59:59'", true},
        {"the program's layout, a second early", "'2026-02-28 23:59:59'", false},
        {"the program's layout, a second late", "'2026-04-01 00:00:00'", false},
        // A day alone is its midnight.
        {"a day, the first", "'2026-03-01'", true},
        {"a day, the last", "'2026-03-31'", true},
        {"a day, the one before", "'2026-02-28'", false},
        {"a day, the one after", "'2026-04-01'", false},
        {"to the minute, first", "'2026-03-01 00:00'", true},
        {"to the minute, last", "'2026-03-31 23:59'", true},
        {"to the minute, early", "'2026-02-28 23:59'", false},
        {"to the minute, late", "'2026-04-01 00:00'", false},
        {"a T and the minute, first", "'2026-03-01T00:00'", true},
        {"a T and the minute, late", "'2026-04-01T00:00'", false},
        {"a T and the second, first", "'2026-03-01T00:00:00'", true},
        {"a T and the second, last", "'2026-03-31T23:59:59'", true},
        {"a T and the second, early", "'2026-02-28T23:59:59'", false},
        {"a T and the second, late", "'2026-04-01T00:00:00'", false},
        // The last second of the period holds the whole second.
        {"milliseconds, first", "'2026-03-01 00:00:00.000'", true},
        {"milliseconds, last", "'2026-03-31 23:59:59.999'", true},
        {"milliseconds, early", "'2026-02-28T23:59:59.999'", false},
        {"milliseconds, late", "'2026-04-01 00:00:00.000'", false},
        {"a space after the time", "'2026-03-31 23:59:59 '", true},
        {"a space after the day", "'2026-03-01 '", true},
        // A time zone: the moment, on the shop's clock.
        {"UTC, the first moment here", "'2026-02-28T13:00:00Z'", true},
        {"UTC, a second early here", "'2026-02-28T12:59:59Z'", false},
        {"UTC, the last moment here", "'2026-03-31T12:59:59Z'", true},
        {"UTC, a second late here", "'2026-03-31T13:00:00Z'", false},
        {"UTC in a small z", "'2026-03-15 10:00z'", true},
        {"the shop's own offset, first", "'2026-03-01T00:00:00+11:00'", true},
        {"an hour ahead of the shop, its first day an hour early here", "'2026-03-01 00:30:00+12:00'", false},
        {"behind UTC, its day before the period the first moment here", "'2026-02-28T08:00:00-05:00'", true},
        {"behind UTC, its last day of the period a day late here", "'2026-03-31T08:00:00-05:00'", false},
        {"an offset after a space, late here", "'2026-03-31 23:00 +10:00'", false},
        {"an offset with milliseconds, last here", "'2026-03-31T12:59:59.999Z'", true},
        // Julian day numbers: 2461100.5 is 00:00 on 1 March 2026, a whole number noon.
        {"a day number, first", "2461100.5", true},
        {"a day number, last", "2461131.5 - 1.0 / 86400", true},
        {"a day number, early", "2461100.5 - 1.0 / 86400", false},
        {"a day number, late", "2461131.5", false},
        {"a whole day number, in", "2461101", true},
        {"a whole day number, early", "2461100", false},
        {"a day number as text", "'2461115.5'", true},
        // Left out: what names no moment of an entry (see also the next test).
        {"a day the month lacks", "'2026-02-30'", false},                    // 2 March for the engine
        {"a day the month lacks, with a time", "'2026-02-29T10:00'", false}, // 1 March for the engine
        {"hour 24", "'2026-02-28 24:00:00'", false},                         // 1 March for the engine
        {"hour 24 after a T", "'2026-03-10T24:00'", false},
        {"no form the engine reads", "'11 March 2026'", false},
        {"letters after the day", "'2026-03-11x'", false},
        {"a space before the day", "' 2026-03-11'", false},
        {"a day number beyond the year 9999", "20260311", false},
        {"a blob", "x'323032362D30332D3131'", false}, // the bytes of 2026-03-11
        {"NULL", "NULL", false},
    };
    // The program's layout, and a field without a type, which keeps texts of numbers as texts.
    for (const char *layout : {"\"Date\" DATETIME", "\"Date\""}) {
        SCOPED_TRACE(layout);
        Exec("DROP TABLE Survey");
        Exec(std::string("CREATE TABLE Survey (") + layout + ", \"Code\" SMALLINT)");
        for (const auto &row : rows) {
            SCOPED_TRACE(row.name);
            Exec("DELETE FROM Survey");
            Exec(std::string("INSERT INTO Survey VALUES (") + row.date + ", 800)");
            SalesTally tally;
            CountSurveyEntries(db, first, last, tally, [](std::uint64_t, std::uint64_t) {});
            EXPECT_EQ(tally.sales[800], row.counted ? 1 : 0);
            EXPECT_EQ(tally.sales[1], row.counted ? 1 : 0);
        }
    }
}

// What the engine reads but names no moment of an entry counts in no period, not even the widest.
TEST_F(SurveyWalk, DatesThatNameNoMomentOfAnEntryCountNowhere)
{
    const struct
    {
        const char *name;
        const char *date; // as an SQL value
    } rows[] = {
        {"a time of day alone", "'10:00'"}, // 2000-01-01 10:00 for the engine
        {"a time of day to the second, with a zone", "'10:00:00Z'"},
        {"now", "'now'"},
        {"now in capitals", "'NOW'"},
        {"a day the month lacks", "'2026-04-31 10:00:00'"},      // 1 May for the engine
        {"hour 24", "'2026-03-10 24:00:00'"},                    // 11 March for the engine
        {"a blob", "x'323032362D30332D31312031303A30303A3030'"}, // the bytes of 2026-03-11 10:00:00
        {"a day number before the year 1", "1000000.5"},
        {"a negative year", "'-0001-03-11'"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Exec("DELETE FROM Survey");
        Exec(std::string("INSERT INTO Survey VALUES (") + row.date + ", 800)");
        // An entry in the program's layout beside it, which counts.
        Exec("INSERT INTO Survey VALUES ('2026-03-11 10:00:00', 800)");
        SalesTally tally;
        CountSurveyEntries(db, QStringLiteral("0001-01-01 00:00:00"), QStringLiteral("9999-12-31 23:59:59"),
                           tally, [](std::uint64_t, std::uint64_t) {});
        EXPECT_EQ(tally.sales[800], 1);
    }
}

TEST_F(SurveyWalk, WalksEveryRowInSlicesAndCountsOnlyTheRowsThereWhenItBegan)
{
    // Rows in several slices, with a gap in the row numbers far wider than a slice.
    const std::int64_t rows = 3 * CountingSlice + 17;
    Exec("BEGIN");
    for (std::int64_t i = 0; i < rows; ++i)
        Exec("INSERT INTO Survey VALUES ('2026-03-11 10:00:00', " + std::to_string(i % 2 ? 800 : 2000) + ")");
    Exec("INSERT INTO Survey (rowid, Date, Code) VALUES (5000000000, '2026-03-11 10:00:00', 2600)");
    Exec("COMMIT");

    std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
    const SalesTally tally = Count([&](std::uint64_t walked, std::uint64_t span) {
        calls.emplace_back(walked, span);
        // The clerk stores an entry of the period between two slices: it is kept, and counted
        // by the next walk only.
        Exec("INSERT INTO Survey VALUES ('2026-03-11 11:00:00', 800)");
    });
    EXPECT_EQ(tally.sales[800], rows / 2);
    EXPECT_EQ(tally.sales[2000], rows - rows / 2);
    EXPECT_EQ(tally.sales[2600], 1);
    // One call before each slice, the rows walked growing and the whole not changing; the
    // walk jumps the gap, and its last slice begins at the last row.
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls.front().first, 0u);
    EXPECT_EQ(calls.front().second, 5000000000u - 1);
    for (std::size_t i = 1; i < calls.size(); ++i) {
        EXPECT_GT(calls[i].first, calls[i - 1].first);
        EXPECT_LE(calls[i].first, calls[i].second);
        EXPECT_EQ(calls[i].second, calls[0].second);
    }
    EXPECT_EQ(calls.back().first, calls.back().second);
    const SalesTally again = Count();
    EXPECT_EQ(again.sales[800], rows / 2 + 5);
}

// Another tool may give a row any number of the signed 64-bit range: the walk reaches every row
// wherever it lies, and tells how far it has come as distances that the range itself may not
// hold (from its smallest number to its largest).
TEST_F(SurveyWalk, RowsAtTheEndsOfTheRowNumbersAreWalkedAndCounted)
{
    constexpr std::int64_t Largest = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t Smallest = std::numeric_limits<std::int64_t>::min();
    constexpr std::uint64_t Whole = std::numeric_limits<std::uint64_t>::max();
    const struct
    {
        const char *name;
        std::vector<std::int64_t> rowids;
        // The two numbers of each call before a slice: walked and span.
        std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
    } cases[] = {
        {"small rows and the largest",
         {1, 2, Largest - 1, Largest},
         {{0, Largest - 1}, {Largest - 2, Largest - 1}}},
        {"the smallest and the largest",
         {Smallest, Smallest + 1, -1, 0, 1, Largest},
         {{0, Whole}, {(std::uint64_t{1} << 63) - 1, Whole}, {Whole, Whole}}},
        {"the largest slice's worth below the largest",
         {Largest - CountingSlice, Largest - 1, Largest},
         {{0, CountingSlice}, {CountingSlice, CountingSlice}}},
        {"the smallest alone", {Smallest}, {{0, 0}}},
        {"the largest alone", {Largest}, {{0, 0}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Exec("DELETE FROM Survey");
        for (const std::int64_t rowid : c.rowids)
            Exec("INSERT INTO Survey (rowid, Date, Code) VALUES (" + std::to_string(rowid) +
                 ", '2026-03-11 10:00:00', 800)");
        std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
        const SalesTally tally =
            Count([&](std::uint64_t walked, std::uint64_t span) { calls.emplace_back(walked, span); });
        EXPECT_EQ(tally.sales[800], static_cast<int>(c.rowids.size()));
        EXPECT_EQ(calls, c.calls);
    }
}

TEST(WalkedPart, RunsFromNoneToBelowTheWholeUntilTheWalkEnds)
{
    constexpr std::uint64_t Whole = std::numeric_limits<std::uint64_t>::max();
    const struct
    {
        std::uint64_t walked, span;
        int maximum, part;
    } cases[] = {
        {0, 0, 100, 0},
        {0, 1, 100, 0},
        {1, 1, 100, 50},
        {1, 3, 100, 25},
        {2, 3, 100, 50},
        {3, 3, 100, 75},
        {99, 99, 100, 99},
        {1000, 1000, 100, 99},
        {Whole / 2, Whole, 100, 50},
        // Next to the end of the widest walks, where the fraction rounds to the whole.
        {Whole - 1, Whole, 100, 99},
        {Whole, Whole, 100, 99},
        {(std::uint64_t{1} << 63) - 2, (std::uint64_t{1} << 63) - 1, 100, 99},
        {5, 9, 1000, 500},
        {5, 9, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.walked << " of " << c.span << ", maximum " << c.maximum);
        EXPECT_EQ(WalkedPart(c.walked, c.span, c.maximum), c.part);
    }
}

TEST_F(SurveyWalk, WhatTheCallBetweenSlicesThrowsEndsTheWalkWithTheConnectionQuiet)
{
    Exec("BEGIN");
    for (std::int64_t i = 0; i < 2 * CountingSlice; ++i)
        Exec("INSERT INTO Survey VALUES ('2026-03-11 10:00:00', 800)");
    Exec("COMMIT");
    struct Stop
    {};
    int calls = 0;
    EXPECT_THROW(Count([&](std::uint64_t, std::uint64_t) {
                     if (++calls == 2)
                         throw Stop{};
                 }),
                 Stop);
    // No statement of the walk is left open: the table can be dropped.
    EXPECT_NO_THROW(Exec("DROP TABLE Survey"));
}

TEST_F(SurveyWalk, AnEmptyTableCountsNothingAndCallsNothing)
{
    int calls = 0;
    const SalesTally tally = Count([&](std::uint64_t, std::uint64_t) { ++calls; });
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(tally.largestRegion);
    EXPECT_FALSE(tally.largestPostcode);
}

TEST_F(SurveyWalk, AMissingTableIsAFailure)
{
    Exec("DROP TABLE Survey");
    EXPECT_THROW(Count(), std::exception);
}

} // namespace
