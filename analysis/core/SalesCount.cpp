#include "analysis/core/SalesCount.h"

#include "analysis/core/RegionCodes.h"
#include "platform/Sqlite.h"
#include "platform/dao/Values.h"
#include "store/SurveyStore.h"

#include <QDate>
#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <string_view>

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

// Another tool may have written a Date in any form that the engine's date functions read: a day
// ("2026-12-01"), a day and its time to the minute, the second or the millisecond, with a space
// or a T between them, the time perhaps followed by a time zone ("Z", "+10:00"); a Julian day
// number, as a number or as its text; a time of day alone; "now". Each names a moment as the
// engine reads it, but for a time of day alone, which names no day (the engine puts it on
// 2000-01-01), and "now", which is whenever it is read, not when the entry was made. Nor does a
// day that its month lacks or hour 24 name one, though the engine moves them on (30 February to
// 2 March, 24:00 to the next day's midnight): the program's own layout names no moment with them
// either, and the texts in it are never read by the engine.

bool Digits(std::string_view text, std::size_t at, std::size_t count)
{
    if (at + count > text.size())
        return false;
    for (std::size_t i = at; i < at + count; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

int Number(std::string_view text, std::size_t at, std::size_t count)
{
    int number = 0;
    for (std::size_t i = at; i < at + count; ++i)
        number = number * 10 + (text[i] - '0');
    return number;
}

// What the engine skips between a day and its time, and around a time zone.
bool EngineSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Of a Date text in a form other than the program's own: nothing where it names no moment of an
// entry even if the engine reads it; otherwise whether it ends with a time zone of its own.
std::optional<bool> TimeZoneOfText(std::string_view text)
{
    if (text.size() == 3 && QByteArrayView(text.data(), 3).compare("now", Qt::CaseInsensitive) == 0)
        return std::nullopt;
    // The engine reads a text as a time of day when it begins with the hour and a colon.
    if (Digits(text, 0, 2) && text.size() > 2 && text[2] == ':')
        return std::nullopt;
    if (Digits(text, 0, 4) && text.size() >= 10 && text[4] == '-' && Digits(text, 5, 2) && text[7] == '-' &&
        Digits(text, 8, 2)) {
        if (!QDate::isValid(Number(text, 0, 4), Number(text, 5, 2), Number(text, 8, 2)))
            return std::nullopt;
        std::size_t at = 10;
        while (at < text.size() && (EngineSpace(text[at]) || text[at] == 'T'))
            ++at;
        if (Digits(text, at, 2) && Number(text, at, 2) > 23)
            return std::nullopt;
    }
    // A zone comes last, spaces aside: Z, or the offset from UTC as +HH:MM or -HH:MM. No form
    // without a zone ends so: a time ends with its minutes or seconds after a space or a T, a
    // day with its number of the month after a dash, a number has no colon.
    while (!text.empty() && EngineSpace(text.back()))
        text.remove_suffix(1);
    if (!text.empty() && (text.back() == 'Z' || text.back() == 'z'))
        return true;
    if (text.size() < 6)
        return false;
    const std::string_view zone = text.substr(text.size() - 6);
    return (zone[0] == '+' || zone[0] == '-') && Digits(zone, 1, 2) && zone[3] == ':' && Digits(zone, 4, 2);
}

// The moment that the Date of the slice's current row names, where it is not in the program's own
// layout, as that layout writes it; nothing where it names no moment of an entry. `julianDay`
// is the engine's reading of a value, julianday(?1). A moment given with a time zone is told on
// this computer's clock, in its local time, as the program keeps its own entries and as the
// period's days run; one without a zone, a Julian day number included, is taken as local time
// already, as the program's own entries are.
std::optional<QString> MomentOfOtherForm(const platform::sqlite::Statement &slice,
                                         platform::sqlite::Statement &julianDay)
{
    bool zoned = false;
    switch (slice.Type(0)) {
    case SQLITE_INTEGER:
        julianDay.Bind(1, slice.Int64(0));
        break;
    case SQLITE_FLOAT:
        julianDay.Bind(1, slice.Value(0));
        break;
    case SQLITE_TEXT: {
        const std::string_view text = slice.Utf8(0);
        const std::optional<bool> zone = TimeZoneOfText(text);
        if (!zone)
            return std::nullopt;
        zoned = *zone;
        julianDay.Bind(1, QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
        break;
    }
    default:
        // Bytes (a blob) are no text, even where they spell a date.
        return std::nullopt;
    }
    const QVariant day = julianDay.Step() ? julianDay.Value(0) : QVariant();
    julianDay.Reset();
    if (day.typeId() != QMetaType::Double)
        return std::nullopt;
    // The engine counts days from noon of 24 November 4714 BC; the Unix epoch is its day
    // 2440587.5. It keeps moments to the millisecond, which the double holds exactly.
    constexpr double UnixEpochDay = 2440587.5;
    constexpr double MillisecondsADay = 86400000.0;
    const qint64 milliseconds = std::llround((day.toDouble() - UnixEpochDay) * MillisecondsADay);
    QDateTime moment = QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC);
    if (zoned)
        moment = moment.toLocalTime();
    // The layout keeps the second: a moment within the period's last second belongs to it. A
    // moment before the year 1, which the engine's day numbers reach, is written with a minus
    // sign first, and so comes before every period.
    return platform::dao::StoredText(moment);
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
    // The engine leaves out the entries in the program's own layout outside the period (dates
    // are kept as sortable text, so comparing texts compares the moments): a date in that layout
    // is 19 characters with its dashes, space and colons in their places (no other form the
    // engine reads is), and only those of the period come back. Dates in any other form come
    // back wherever they lie, and are read one by one below; the program's own entries never are.
    // The engine also leaves out every Code that is not a whole number: a Code equals its whole
    // part only when it is one, as a number or as the text of a number (the comparison reads a
    // text that is a number as that number; 3000.7, "3000.7", "12abc" and blobs all differ from
    // their whole parts). Texts compare by their bytes, whatever collation another tool declared
    // for the fields: the program may lack it, and the dates sort as bytes. The plus before Date
    // compares the values as the file keeps them, apart from the type the field is declared with:
    // for a field declared as a date, the engine would otherwise try at every row to read the
    // period's two texts as numbers, which they never are (about a third of the time the walk
    // spends in the engine). The field's type has made every number it keeps a number already.
    Statement slice(
        db, QStringLiteral("SELECT Date, CAST(Code AS INTEGER) FROM Survey WHERE rowid >= ?1 AND "
                           "rowid <= ?2 AND (+Date >= ?3 COLLATE BINARY AND +Date <= ?4 COLLATE BINARY "
                           "OR NOT Date GLOB ?5) AND Code = CAST(Code AS INTEGER) COLLATE BINARY"));
    // The program's layout as a pattern: any character in place of each digit.
    QString layout = QString::fromLatin1(platform::dao::DateFormat);
    for (QChar &c : layout)
        if (c.isLetter())
            c = u'?';
    Statement julianDay(db, QStringLiteral("SELECT julianday(?1)"));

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
        slice.Bind(1, *from).Bind(2, to).Bind(3, first).Bind(4, last).Bind(5, layout);
        while (slice.Step()) {
            const std::optional<int> postcode = StoredPostcode(slice.Int64(1));
            if (!postcode)
                continue;
            // A valid date in the program's own layout comes back only where it lies in the
            // period; any other date is read as the moment it names, which may lie anywhere, and
            // one that names none counts nowhere.
            if (slice.Type(0) != SQLITE_TEXT || !platform::dao::StoredDateParts(slice.Utf8(0))) {
                const std::optional<QString> moment = MomentOfOtherForm(slice, julianDay);
                if (!moment || *moment < first || *moment > last)
                    continue;
            }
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
