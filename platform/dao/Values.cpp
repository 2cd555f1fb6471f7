/*
 * Converts between the program's values and what a database file keeps, keeping no state, so calls
 * may come in any order. ToStored is the strict way in: it picks the conversion by the field's
 * type and throws where a value does not fit. FromStored is the way out and refuses nothing. Both
 * lean on the same pair for moments, StoredText to write and StoredDate to read, so a moment given
 * as text is parsed and written anew in the one layout.
 */
#include "platform/dao/Values.h"

#include <QDate>
#include <QLocale>
#include <QTime>

#include <limits>

namespace platform::dao {

namespace {

// A whole number within the range of Int, from a number or from its digits as text.
template <typename Int>
std::optional<qint64> WholeNumber(const QVariant &value)
{
    bool ok = false;
    qint64 number = 0;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UInt:
        number = value.toLongLong(&ok);
        break;
    default:
        // Other types are judged by their text: a double of 2.5 gives "2.5", which is no whole
        // number, and empty text fails too.
        number = value.toString().trimmed().toLongLong(&ok, 10);
    }
    // Read as 64 bits first, so that a number too large is seen rather than wrapped: 40000 is
    // refused for qint16 and passes for qint32.
    if (!ok || number < std::numeric_limits<Int>::min() || number > std::numeric_limits<Int>::max())
        return std::nullopt;
    return number;
}

} // namespace

const char *TypeName(FieldType type)
{
    switch (type) {
    case dbInteger:
        return "SMALLINT";
    case dbLong:
        return "INTEGER";
    case dbDate:
        return "DATETIME";
    default:
        return "";
    }
}

FieldType TypeOf(const QString &declared)
{
    const QString upper = declared.trimmed().toUpper();
    if (upper == "SMALLINT")
        return dbInteger;
    if (upper == "INTEGER")
        return dbLong;
    if (upper == "DATETIME")
        return dbDate;
    // Looser matches come after the exact names, or SMALLINT would be taken for dbLong by its INT.
    // TIMESTAMP ends here as a date, BIGINT below as dbLong.
    if (upper.contains(QLatin1String("DATE")) || upper.contains(QLatin1String("TIME")))
        return dbDate;
    if (upper.contains(QLatin1String("INT")))
        return dbLong;
    return dbUntyped;
}

QString NameKey(const QString &name)
{
    QString key = name;
    // Only A to Z are folded; QString's own toLower would also join letters such as Ä and ä, which
    // the engine keeps apart.
    for (QChar &c : key)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    return key;
}

QString StoredText(const QDateTime &moment)
{
    const QDate date = moment.date();
    const QTime time = moment.time();
    // The fixed layout has room for four digits. A null date has year 0 and leaves here too.
    if (date.year() < 1 || date.year() > 9999)
        return moment.toString(DateFormat);
    char16_t text[19];
    const auto put = [&text](int at, int value, int digits) {
        // Digits are filled from the right, so short numbers get leading zeros: put(5, 7, 2)
        // writes 7 at 6, then 0 at 5.
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            text[at + i] = static_cast<char16_t>(u'0' + value % 10);
    };
    put(0, date.year(), 4);
    text[4] = u'-';
    put(5, date.month(), 2);
    text[7] = u'-';
    put(8, date.day(), 2);
    text[10] = u' ';
    put(11, time.hour(), 2);
    text[13] = u':';
    put(14, time.minute(), 2);
    text[16] = u':';
    put(17, time.second(), 2);
    return QString(reinterpret_cast<const QChar *>(text), 19);
}

QDateTime StoredDate(const QString &text)
{
    if (const auto parts = StoredDateParts(text)) {
        const auto &[year, month, day, hour, minute, second] = *parts;
        const QDateTime moment(QDate(year, month, day), QTime(hour, minute, second));
        if (moment.isValid())
            return moment;
    }
    // Text outside the fixed layout, such as a year StoredText wrote through DateFormat, gets the
    // general parser, whose failure is an invalid moment.
    return QDateTime::fromString(text, DateFormat);
}

QVariant ToStored(const QVariant &value, FieldType type, const QString &field)
{
    if (!value.isValid() || value.isNull())
        return {};
    // Only builds the error; each caller throws it.
    const auto refuse = [&] {
        // A moment is told as the clerk reads dates, not as the machine writes it.
        if (value.typeId() == QMetaType::QDateTime || value.typeId() == QMetaType::QDate) {
            const QDateTime moment =
                value.typeId() == QMetaType::QDate ? value.toDate().startOfDay() : value.toDateTime();
            return Error(Failure::ConversionError,
                         QStringLiteral("The date and time %1 does not fit the field %2.")
                             .arg(QLocale().toString(moment.date(), QLocale::LongFormat) + ' ' +
                                      moment.time().toString(QStringLiteral("HH:mm:ss")),
                                  field));
        }
        return Error(
            Failure::ConversionError,
            QStringLiteral("The value \"%1\" does not fit the field %2.").arg(value.toString(), field));
    };
    switch (type) {
    case dbInteger:
        if (auto number = WholeNumber<qint16>(value))
            return *number;
        throw refuse();
    case dbLong:
        if (auto number = WholeNumber<qint32>(value))
            return *number;
        throw refuse();
    case dbDate: {
        QDateTime moment;
        if (value.typeId() == QMetaType::QDateTime)
            moment = value.toDateTime();
        else if (value.typeId() == QMetaType::QDate)
            moment = value.toDate().startOfDay();
        else
            moment = StoredDate(value.toString());
        // Text that is no date is refused here, not kept as NULL.
        if (!moment.isValid())
            throw refuse();
        return StoredText(moment);
    }
    default:
        // A moment is written as the same text whatever type the field was declared with, so
        // that it reads back, and sorts, as one.
        if (value.typeId() == QMetaType::QDateTime)
            return StoredText(value.toDateTime());
        if (value.typeId() == QMetaType::QDate)
            return StoredText(value.toDate().startOfDay());
        return value;
    }
}

QVariant FromStored(const QVariant &stored, FieldType type)
{
    if (stored.isNull())
        return {};
    switch (type) {
    case dbInteger:
    case dbLong:
        // An int holds both ranges that ToStored lets through, so the two number types share one
        // case.
        return stored.toInt();
    case dbDate:
        return StoredDate(stored.toString());
    default:
        return stored;
    }
}

} // namespace platform::dao
