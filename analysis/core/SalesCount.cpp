#include "analysis/core/SalesCount.h"

#include "analysis/core/RegionCodes.h"
#include "platform/Sqlite.h"
#include "platform/dao/Values.h"
#include "store/SurveyStore.h"

#include <algorithm>

namespace {

// Raises the counter of a key by one and keeps the largest count it held before.
void Raise(SalesTally &tally, int key, std::optional<int> &largest)
{
    int &sales = tally.sales[static_cast<std::size_t>(key)];
    if (sales > largest.value_or(0))
        largest = sales;
    ++sales;
}

int RegionOfPostcode(SalesTally &tally, int postcode)
{
    int &region = tally.regionOf[static_cast<std::size_t>(postcode)];
    if (region < 0) {
        // A postcode without a town text, or whose text has nothing after its comma, has no
        // region.
        const QString &town = TownByPostcode[static_cast<std::size_t>(postcode)];
        try {
            region = town.isEmpty() ? 0 : RegionCodeOf(town);
        } catch (const NoRegionLabel &) {
            region = 0;
        }
    }
    return region;
}

// The postcode of an entry whose Code the walk has found to be a whole number; nothing when it
// lies outside 0-9999, so that no larger number is taken for a postcode by its last digits.
std::optional<int> StoredPostcode(qint64 value)
{
    if (value < 0 || value >= TownTableSize)
        return std::nullopt;
    return static_cast<int>(value);
}

// How many row numbers `to` lies past `from` (to >= from). Row numbers take the whole signed
// 64-bit range, so their difference may not fit in it; unsigned it always does.
std::uint64_t RowsBetween(qint64 from, qint64 to)
{
    return static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from);
}

} // namespace

bool CountEntry(SalesTally &tally, int postcode)
{
    if (postcode < 0 || postcode >= TownTableSize)
        return false;
    const int region = RegionOfPostcode(tally, postcode);
    if (region <= 0)
        return false;
    Raise(tally, region, tally.largestRegion);
    // Postcode 0 has no counter of its own (and no town text, so it never gets here).
    if (postcode == 0)
        return false;
    Raise(tally, postcode, tally.largestPostcode);
    return true;
}

int PadWidth(const std::optional<int> &largest)
{
    return largest ? static_cast<int>(QString::number(*largest).size()) + 1 : 1;
}

std::vector<RegionTotal> RegionTotals(const SalesTally &tally)
{
    const int width = PadWidth(tally.largestRegion);
    std::vector<RegionTotal> totals;
    for (int code = 1; code < FirstPostcodeCounter; ++code) {
        const int sales = tally.sales[static_cast<std::size_t>(code)];
        const QString label = RegionLabelOf(code);
        if (!label.isEmpty() && sales > 0)
            totals.push_back({label, PadLeft(QStringLiteral(" "), QString::number(sales), width)});
    }
    return totals;
}

std::vector<PostcodeTotal> PostcodeTotals(const SalesTally &tally)
{
    const int width = PadWidth(tally.largestPostcode);
    std::vector<PostcodeTotal> totals;
    for (int code = FirstPostcodeCounter; code <= CounterRows; ++code) {
        const int sales = tally.sales[static_cast<std::size_t>(code)];
        const QString &town = TownByPostcode[static_cast<std::size_t>(code)];
        if (!town.isEmpty() && sales > 0)
            totals.push_back(
                {QString::number(code), town, PadLeft(QStringLiteral(" "), QString::number(sales), width)});
    }
    return totals;
}

void CountSurveyEntries(sqlite3 *db, const QString &first, const QString &last, SalesTally &tally,
                        const std::function<void(std::uint64_t walked, std::uint64_t span)> &between)
{
    using platform::sqlite::Scalar;
    using platform::sqlite::Statement;
    // The rows there now are the ones counted: an entry stored while the walk lets others run
    // comes after the last of them.
    Statement bounds(db, QStringLiteral("SELECT min(rowid) FROM Survey"));
    Statement lastRow(db, QStringLiteral("SELECT max(rowid) FROM Survey"));
    Statement nextRow(db, QStringLiteral("SELECT min(rowid) FROM Survey WHERE rowid > ?1"));
    // The engine leaves out the entries outside the period, and those whose date is not a text
    // (dates are kept as sortable text, so comparing texts compares the moments). It also leaves
    // out every Code that is not a whole number: a Code equals its whole part only when it is
    // one, as a number or as the text of a number (the comparison reads a text that is a number
    // as that number; 3000.7, "3000.7", "12abc" and blobs all differ from their whole parts).
    // Texts compare by their bytes, whatever collation another tool declared for the fields: the
    // program may lack it, and the dates sort as bytes.
    Statement slice(db,
                    QStringLiteral("SELECT Date, CAST(Code AS INTEGER) FROM Survey WHERE rowid >= ?1 AND "
                                   "rowid <= ?2 AND Date >= ?3 COLLATE BINARY AND Date <= ?4 COLLATE BINARY "
                                   "AND Code = CAST(Code AS INTEGER) COLLATE BINARY"));

    // An empty table has no first and no last row, and nothing to count.
    const std::optional<qint64> start = Scalar(bounds);
    const std::optional<qint64> end = Scalar(lastRow);
    if (!start || !end)
        return;
    const std::uint64_t span = RowsBetween(*start, *end);
    std::optional<qint64> from = start;
    while (from && *from <= *end) {
        between(RowsBetween(*start, *from), span);
        // A slice that reaches the last row ends there; one that does not stays below it, so its
        // last row number is one the range holds.
        const qint64 to = RowsBetween(*from, *end) < CountingSlice ? *end : *from + (CountingSlice - 1);
        // Finishing a slice clears what was bound, so the period is bound with every slice.
        slice.Bind(1, *from).Bind(2, to).Bind(3, first).Bind(4, last);
        while (slice.Step()) {
            // An entry without a valid date counts nowhere.
            if (slice.Type(0) != SQLITE_TEXT || !platform::dao::StoredDateParts(slice.Utf8(0)))
                continue;
            if (const std::optional<int> postcode = StoredPostcode(slice.Int64(1)))
                CountEntry(tally, *postcode);
        }
        slice.Reset();
        if (to >= *end)
            break;
        // Rows need not follow one another without gaps: the next slice starts at the next row.
        from = Scalar(nextRow.Bind(1, to));
    }
}

int WalkedPart(std::uint64_t walked, std::uint64_t span, int maximum)
{
    if (maximum <= 0)
        return 0;
    // The rows from the first to the last, span + 1, may be one more than an unsigned 64-bit
    // number holds, so the fraction is taken in floating point. Rounding there can bring a walk
    // next to its last row up to the whole, which the bar shows only once the walk has ended.
    const double fraction = static_cast<double>(walked) / (static_cast<double>(span) + 1.0);
    return std::min(static_cast<int>(fraction * maximum), maximum - 1);
}
