#pragma once

#include "towns/LoadTowns.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

struct sqlite3;

// The counting of the regional sales analysis: the counters of one run, the count of one entry,
// the width the counts are padded to, the items of the report's two lists, and the walk that
// counts the stored entries of a period.

// One counter per key: 1-19 the regions (of which 1-8 and 11-18 are used), 20-9999 the
// postcodes.
inline constexpr int CounterRows = 9999;
inline constexpr int FirstPostcodeCounter = 20;

// What the counting keeps between entries.
struct SalesTally
{
    // The count of each key from 1 to CounterRows; the slot 0 is never counted.
    std::vector<int> sales = std::vector<int>(CounterRows + 1, 0);
    // The largest counts read from a region counter and from a postcode counter before they
    // were raised; unset while none was above 0.
    std::optional<int> largestRegion;
    std::optional<int> largestPostcode;
    // The region of each postcode's town text, worked out at its first entry (-1 until then):
    // the town table does not change while the program runs.
    std::vector<int> regionOf = std::vector<int>(TownTableSize, -1);
};

// Counts one entry of the period into its region's counter and then its postcode's counter. An
// entry whose postcode lies outside the town table, or whose town text is missing or carries no
// known region label, counts nowhere. Returns whether the entry was counted.
bool CountEntry(SalesTally &tally, int postcode);

// Counts are padded to one more character than the largest count read before a raise, so that
// they all take the width of the largest final count, or 1 when every count is 1.
int PadWidth(const std::optional<int> &largest);

// One item of the report's region list: a no-break space and the region label, and the count
// padded to the list's width.
struct RegionTotal
{
    QString label;
    QString sales;
};

// One item of the report's postcode list: the postcode without leading zeros, its town text,
// and the count padded to the list's width.
struct PostcodeTotal
{
    QString postcode;
    QString town;
    QString sales;
};

// Every region counted at least once, in region-code order.
std::vector<RegionTotal> RegionTotals(const SalesTally &tally);
// Every postcode counted at least once that has a town text, in postcode order.
std::vector<PostcodeTotal> PostcodeTotals(const SalesTally &tally);

// How many rows of the table one slice of the walk reads at most.
inline constexpr std::int64_t CountingSlice = 8192;

// Counts every entry of the table Survey whose date lies from `first` to `last` (both texts as
// the file keeps dates, both ends included) into the tally. The walk covers the entries there
// when it begins, slice by slice; before each slice it calls `between` with how far it has come:
// the row numbers from its first row to the one the slice begins at (`walked`), of those from
// its first row to its last (`span`), so `walked` runs from 0 up to `span`. Another tool may
// give a row any number of the signed 64-bit range, and the distance between two of them may
// lie outside that range; both are given unsigned, which holds every such distance. No statement
// is open while `between` runs, so it may store entries or let window events run; what it throws
// ends the walk.
void CountSurveyEntries(sqlite3 *db, const QString &first, const QString &last, SalesTally &tally,
                        const std::function<void(std::uint64_t walked, std::uint64_t span)> &between);

// The part of `maximum` (a progress bar's) that a walk has come when it stands `walked` row
// numbers past its first row of `span` from its first to its last: from 0, and below `maximum`
// until the walk has ended, however near its last row it stands. 0 when `maximum` is not above 0.
int WalkedPart(std::uint64_t walked, std::uint64_t span, int maximum);
