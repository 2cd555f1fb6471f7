#include "analysis/core/SalesCount.h"

#include "analysis/core/RegionCodes.h"
#include "platform/Sqlite.h"
#include "store/SurveyStore.h"

#include <QDate>
#include <QTime>

#include <sqlite3.h>

#include <memory>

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

struct StatementDeleter
{
    void operator()(sqlite3_stmt *statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

Statement Prepare(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *statement = nullptr;
    platform::sqlite::Check(db, sqlite3_prepare_v2(db, sql, -1, &statement, nullptr));
    return Statement(statement);
}

void BindText(sqlite3 *db, sqlite3_stmt *statement, int index, const QByteArray &text)
{
    platform::sqlite::Check(db, sqlite3_bind_text(statement, index, text.constData(),
                                                  static_cast<int>(text.size()), SQLITE_TRANSIENT));
}

// A whole number that a one-column query gives; nothing when it gives NULL.
std::optional<std::int64_t> Scalar(sqlite3 *db, sqlite3_stmt *query)
{
    const int rc = sqlite3_step(query);
    std::optional<std::int64_t> value;
    if (rc == SQLITE_ROW && sqlite3_column_type(query, 0) != SQLITE_NULL)
        value = sqlite3_column_int64(query, 0);
    else if (rc != SQLITE_ROW)
        platform::sqlite::Check(db, rc);
    sqlite3_reset(query);
    return value;
}

// The postcode of an entry whose Code the walk has found to be a whole number; nothing when it
// lies outside 0-9999, so that no larger number is taken for a postcode by its last digits.
std::optional<int> StoredPostcode(sqlite3_stmt *row, int column)
{
    const std::int64_t value = sqlite3_column_int64(row, column);
    if (value < 0 || value >= TownTableSize)
        return std::nullopt;
    return static_cast<int>(value);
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

bool IsStoredDate(std::string_view text)
{
    if (text.size() != 19)
        return false;
    if (text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' || text[16] != ':')
        return false;
    bool digits = true;
    const auto number = [&](std::size_t at, std::size_t width) {
        int value = 0;
        for (std::size_t i = at; i < at + width; ++i) {
            const char c = text[i];
            digits = digits && c >= '0' && c <= '9';
            value = value * 10 + (c - '0');
        }
        return value;
    };
    const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    return digits && QDate::isValid(year, month, day) && QTime::isValid(hour, minute, second);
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
                        const std::function<void(std::int64_t walked, std::int64_t total)> &between)
{
    // The rows there now are the ones counted: an entry stored while the walk lets others run
    // comes after the last of them.
    const Statement bounds = Prepare(db, "SELECT min(rowid) FROM Survey");
    const Statement lastRow = Prepare(db, "SELECT max(rowid) FROM Survey");
    const Statement nextRow = Prepare(db, "SELECT min(rowid) FROM Survey WHERE rowid > ?1");
    // The engine leaves out the entries outside the period, and those whose date is not a text
    // (dates are kept as sortable text, so comparing texts compares the moments). It also leaves
    // out every Code that is not a whole number: a Code equals its whole part only when it is
    // one, as a number or as the text of a number (the comparison reads a text that is a number
    // as that number; 3000.7, "3000.7", "12abc" and blobs all differ from their whole parts).
    const Statement slice =
        Prepare(db, "SELECT Date, CAST(Code AS INTEGER) FROM Survey WHERE rowid >= ?1 AND rowid <= ?2 AND "
                    "Date >= ?3 AND Date <= ?4 AND Code = CAST(Code AS INTEGER)");
    BindText(db, slice.get(), 3, first.toUtf8());
    BindText(db, slice.get(), 4, last.toUtf8());

    const std::optional<std::int64_t> start = Scalar(db, bounds.get());
    const std::optional<std::int64_t> end = Scalar(db, lastRow.get());
    if (!start || !end)
        return;
    const std::int64_t total = *end - *start + 1;
    std::optional<std::int64_t> from = start;
    while (from && *from <= *end) {
        between(*from - *start, total);
        const std::int64_t to = *from > *end - CountingSlice ? *end : *from + CountingSlice - 1;
        sqlite3_bind_int64(slice.get(), 1, *from);
        sqlite3_bind_int64(slice.get(), 2, to);
        int rc;
        while ((rc = sqlite3_step(slice.get())) == SQLITE_ROW) {
            // An entry without a valid date counts nowhere.
            if (sqlite3_column_type(slice.get(), 0) != SQLITE_TEXT)
                continue;
            const auto *date = reinterpret_cast<const char *>(sqlite3_column_text(slice.get(), 0));
            if (!IsStoredDate(
                    std::string_view(date, static_cast<std::size_t>(sqlite3_column_bytes(slice.get(), 0)))))
                continue;
            if (const std::optional<int> postcode = StoredPostcode(slice.get(), 1))
                CountEntry(tally, *postcode);
        }
        sqlite3_reset(slice.get());
        platform::sqlite::Check(db, rc);
        if (to >= *end)
            break;
        // Rows need not follow one another without gaps: the next slice starts at the next row.
        sqlite3_bind_int64(nextRow.get(), 1, to);
        from = Scalar(db, nextRow.get());
    }
}
