#pragma once

#include "platform/dao/Dao.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QTime>
#include <QVariant>

#include <array>
#include <optional>
#include <string_view>

// How the data layer turns the program's values into what the file keeps and back: field types
// by their declared names, names compared as the engine compares them, whole numbers in the
// range of their field, and moments as sortable text. None of it touches a file.
namespace platform::dao {

// The type name a field of this program's types is declared with ("" for an untyped field).
const char *TypeName(FieldType type);
// The field type of a column as another tool may have declared it; the names this program
// declares come first.
FieldType TypeOf(const QString &declared);

// A table's or field's name as the engine compares names: ASCII letters in either case match.
QString NameKey(const QString &name);

// The text of a moment as the file keeps it ("2026-12-12 09:30:15"). A year outside 1-9999
// has no such fixed-width text and is written as Qt writes it in DateFormat.
QString StoredText(const QDateTime &moment);

namespace detail {

// The count of the analysis reads one date per entry, and the general parser costs several
// microseconds a date, so the fixed layout is read digit by digit, from the code units of the
// program's text (UTF-16) or of the engine's (UTF-8) alike: the layout is ASCII. It is defined
// here, so that the count's loop has it inline.
template <typename Unit>
std::optional<std::array<int, 6>> DateParts(const Unit *c, std::size_t size)
{
    if (size != 19)
        return std::nullopt;
    if (c[4] != '-' || c[7] != '-' || c[10] != ' ' || c[13] != ':' || c[16] != ':')
        return std::nullopt;
    for (const int at : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
        if (c[at] < '0' || c[at] > '9')
            return std::nullopt;
    const auto two = [c](int at) { return (c[at] - '0') * 10 + (c[at + 1] - '0'); };
    const std::array<int, 6> parts{two(0) * 100 + two(2), two(5), two(8), two(11), two(14), two(17)};
    if (!QDate::isValid(parts[0], parts[1], parts[2]) || !QTime::isValid(parts[3], parts[4], parts[5]))
        return std::nullopt;
    return parts;
}

} // namespace detail

// The parts of a text in DateFormat's layout that make a valid date and time: year, month, day,
// hour, minute, second; nothing for any other text. The text is read as the program holds it,
// or as the engine's UTF-8 bytes by code that reads the file with statements of its own.
inline std::optional<std::array<int, 6>> StoredDateParts(QStringView text)
{
    return detail::DateParts(text.utf16(), static_cast<std::size_t>(text.size()));
}

inline std::optional<std::array<int, 6>> StoredDateParts(std::string_view utf8)
{
    return detail::DateParts(utf8.data(), utf8.size());
}

// The local moment of a text as the file keeps it; an invalid QDateTime for any other text.
QDateTime StoredDate(const QString &text);

// A value converted to what the file keeps for a field of the type: a whole number in the
// field's range (SMALLINT 16 bits, INTEGER 32 bits), from a number or from digit text; a moment
// as StoredText, from a date, a date and time or stored text; other values as they are, but a
// date or moment, which is stored as text in any field. A null or invalid value is kept as
// NULL. A value the type cannot hold is refused with Failure::ConversionError, naming the
// field.
QVariant ToStored(const QVariant &value, FieldType type, const QString &field);
// The value the program reads from what the file keeps for a field of the type: an int for a
// number field, a local moment for a date field (invalid for text that is no stored date),
// anything else as it is; NULL stays NULL.
QVariant FromStored(const QVariant &stored, FieldType type);

} // namespace platform::dao
