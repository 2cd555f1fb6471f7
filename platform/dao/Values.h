#pragma once

#include "platform/dao/Dao.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <QStringView>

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
// The parts of a text in DateFormat's layout that make a valid date and time: year, month, day,
// hour, minute, second; nothing for any other text. The text is read as the program holds it,
// or as the engine's UTF-8 bytes by code that reads the file with statements of its own.
std::optional<std::array<int, 6>> StoredDateParts(QStringView text);
std::optional<std::array<int, 6>> StoredDateParts(std::string_view utf8);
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
