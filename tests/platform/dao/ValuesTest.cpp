/*
 * Checks free functions that turn values into their stored form and back, comparing results with
 * literal expectations and sharing no state between tests, so they can run in any order. Date text
 * is taken apart, read as a moment and written again, so that both directions are held to one
 * fixed layout. Values then go through the conversion into a field's type, which either gives the
 * stored value or throws, and through the conversion back, which gives the types the program works
 * with. The last tests cover how a declared column type selects the field type and how names are
 * matched.
 */
#include "platform/dao/Values.h"

#include "QtPrinters.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string_view>

// How the data layer turns values into what the file keeps and back, without a file.
namespace {

using namespace platform::dao;

// The moment is in local time, because no time zone is passed. A stored text carries no zone
// either, so a date read from one equals this moment only if it is taken as local time too.
QDateTime Moment(int year, int month, int day, int hour, int minute, int second, int ms = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, ms));
}

// Texts as they may stand in a date field: written by this program, or by another tool.
struct DateTextCase
{
    // Serves both as the printed form of the case and as the last part of the test's name, so it
    // has to be unique within the table and made of letters, digits or underscores, as GoogleTest
    // requires.
    const char *name;
    QString text;
    std::optional<QDateTime> moment; // the moment it reads as; nothing for a text that is no date
};

// Test names and output name a case by its name.
void PrintTo(const DateTextCase &c, std::ostream *os)
{
    *os << c.name;
}

// Needs no members: each row of the table below becomes one test of its own, so a failing text is
// reported by name and does not stop the others.
class StoredDates : public ::testing::TestWithParam<DateTextCase>
{};

// A row with a moment has to read as that moment and be written back as the identical text. A row
// without one has to be refused by both the reader and the splitter, in either encoding.
TEST_P(StoredDates, ReadAsTheMomentTheyWrite)
{
    const DateTextCase &c = GetParam();
    // The same text as the engine's UTF-8 bytes, as the analysis's count reads it, has the
    // same parts.
    const QByteArray utf8 = c.text.toUtf8();
    // The two encodings can differ in length, so a length check alone does not give the same
    // answer for both. "2026-03-11 12:00:" followed by an accented e is 18 UTF-16 units but 19
    // bytes, exactly the length of a good date, while the Arabic digit in the day makes 19 units
    // but 20 bytes. Both forms have to be refused all the same.
    EXPECT_EQ(StoredDateParts(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size()))),
              StoredDateParts(c.text));
    // A text that is no date gives an invalid moment here, not an exception, so the call can stand
    // before the two branches.
    const QDateTime read = StoredDate(c.text);
    if (c.moment) {
        EXPECT_EQ(read, *c.moment);
        ASSERT_TRUE(StoredDateParts(c.text).has_value());
        // Read back, the moment is written as the same text, so the texts sort as the moments.
        EXPECT_EQ(StoredText(read), c.text);
    } else {
        EXPECT_FALSE(read.isValid()) << read.toString(Qt::ISODate).toStdString();
        EXPECT_FALSE(StoredDateParts(c.text).has_value());
    }
}

// The accepted rows mark the ends of the range, years 0001 to 9999, and a leap day. Most refused
// rows differ from a good date in one respect, so that each points at one check: 2023-02-29 has
// the right shape but no such day, and a trailing space spoils an otherwise good text.
INSTANTIATE_TEST_SUITE_P(
    Texts, StoredDates,
    ::testing::Values(
        DateTextCase{"Ordinary", "2026-12-12 09:30:15", Moment(2026, 12, 12, 9, 30, 15)},
        DateTextCase{"Midnight", "2026-01-01 00:00:00", Moment(2026, 1, 1, 0, 0, 0)},
        DateTextCase{"LastSecondOfTheYear", "2025-12-31 23:59:59", Moment(2025, 12, 31, 23, 59, 59)},
        DateTextCase{"LeapDay", "2024-02-29 12:00:00", Moment(2024, 2, 29, 12, 0, 0)},
        DateTextCase{"FirstYear", "0001-01-01 00:00:00", Moment(1, 1, 1, 0, 0, 0)},
        DateTextCase{"LastYear", "9999-12-31 23:59:59", Moment(9999, 12, 31, 23, 59, 59)},
        DateTextCase{"NoLeapDay", "2023-02-29 12:00:00", std::nullopt},
        DateTextCase{"DayThirtyOneOfApril", "2026-04-31 12:00:00", std::nullopt},
        DateTextCase{"MonthThirteen", "2026-13-01 12:00:00", std::nullopt},
        DateTextCase{"MonthZero", "2026-00-10 12:00:00", std::nullopt},
        DateTextCase{"DayZero", "2026-03-00 12:00:00", std::nullopt},
        DateTextCase{"YearZero", "0000-03-11 12:00:00", std::nullopt},
        DateTextCase{"Hour24", "2026-12-12 24:00:00", std::nullopt},
        DateTextCase{"Minute60", "2026-12-12 09:60:00", std::nullopt},
        DateTextCase{"Second60", "2026-12-12 09:30:60", std::nullopt},
        DateTextCase{"LetterInTheMinutes", "2026-12-12 09:3a:15", std::nullopt},
        DateTextCase{"LetterInTheDay", "2026-03-1a 12:00:00", std::nullopt},
        // '/' comes right before '0': read as a digit, "1/" would make the day 9.
        DateTextCase{"SlashForADigitOfTheDay", "2026-03-1/ 12:00:00", std::nullopt},
        DateTextCase{"SlashForADigitOfTheYear", "202/-03-11 12:00:00", std::nullopt},
        DateTextCase{"AccentInTheSeconds", QStringLiteral("2026-03-11 12:00:\u00E9"), std::nullopt},
        DateTextCase{"OtherDigitInTheDay", QStringLiteral("2026-03-1\u0661 12:00:00"), std::nullopt},
        DateTextCase{"SignInTheYear", "+026-12-12 09:30:15", std::nullopt},
        DateTextCase{"IsoWithT", "2026-12-12T09:30:15", std::nullopt},
        DateTextCase{"IsoWithMilliseconds", "2026-12-12T20:37:53.000", std::nullopt},
        DateTextCase{"Milliseconds", "2026-12-12 09:30:15.000", std::nullopt},
        DateTextCase{"DateAlone", "2026-12-12", std::nullopt},
        DateTextCase{"SlashesBetween", "2026/12/12 09:30:15", std::nullopt},
        DateTextCase{"DotsInTheTime", "2026-03-11 12.00.00", std::nullopt},
        DateTextCase{"OneDigitOfSeconds", "2026-03-11 12:00:0", std::nullopt},
        DateTextCase{"DayFirst", "12-12-2026 09:30:15", std::nullopt},
        DateTextCase{"LeadingSpace", " 2026-12-12 09:30:15", std::nullopt},
        DateTextCase{"TrailingSpace", "2026-12-12 09:30:15 ", std::nullopt},
        DateTextCase{"Empty", "", std::nullopt}, DateTextCase{"Words", "yesterday", std::nullopt}),
    [](const ::testing::TestParamInfo<DateTextCase> &tested) { return std::string(tested.param.name); });

// Years below 1000 are filled up with zeros to four digits, 999 becoming "0999". Without that,
// "999-..." would sort after "2026-...", and comparing texts would no longer compare moments.
TEST(StoredText, WritesEveryMomentInTheFixedLayoutToTheSecond)
{
    const struct
    {
        QDateTime moment;
        const char *text;
    } cases[] = {
        {Moment(2026, 12, 12, 9, 30, 15), "2026-12-12 09:30:15"},
        {Moment(2026, 1, 2, 3, 4, 5), "2026-01-02 03:04:05"},
        // Milliseconds are dropped, not rounded: a moment stays in the second it happened in.
        {Moment(2026, 12, 12, 9, 30, 15, 999), "2026-12-12 09:30:15"},
        {Moment(999, 3, 4, 5, 6, 7), "0999-03-04 05:06:07"},
        {Moment(1, 1, 1, 0, 0, 0), "0001-01-01 00:00:00"},
        {Moment(9999, 12, 31, 23, 59, 59), "9999-12-31 23:59:59"},
    };
    for (const auto &c : cases) {
        // All rows run inside one test, so the trace is what tells which row a failure belongs to.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StoredText(c.moment), QString::fromLatin1(c.text));
        // Ties the writer to the shared format constant as well: the literal above would not
        // notice if the constant alone were changed and other users of it began to write a
        // different layout.
        EXPECT_EQ(StoredText(c.moment), c.moment.toString(DateFormat));
    }
}

// Values set into a field, as the program or a test may hand them over, and what the file gets.
struct ToStoredCase
{
    const char *name;
    FieldType type;
    QVariant value;
    // Has three states: empty means the conversion has to throw, a null QVariant inside means NULL
    // is accepted and kept, and anything else is the exact value and type to be stored.
    std::optional<QVariant> stored; // nothing when the field refuses the value
};

// Has to stay in the namespace of the case type, since GoogleTest finds it by argument-dependent
// lookup and would otherwise fall back to its own generic printing.
void PrintTo(const ToStoredCase &c, std::ostream *os)
{
    *os << c.name;
}

class ValuesToStore : public ::testing::TestWithParam<ToStoredCase>
{};

// The field name "Code" is passed in with every value, so that a refusal can be checked for naming
// the field it concerns.
TEST_P(ValuesToStore, AreConvertedToTheFieldsTypeOrRefused)
{
    const ToStoredCase &c = GetParam();
    if (!c.stored) {
        try {
            ToStored(c.value, c.type, QStringLiteral("Code"));
            // Reached only if the call above did not throw. FAIL leaves the function at once, so
            // an accepted value cannot slip past the checks in the handler.
            FAIL() << "the value was taken";
        } catch (const Error &error) {
            EXPECT_EQ(error.failure(), Failure::ConversionError);
            EXPECT_TRUE(error.message().contains(QStringLiteral("Code"))) << error.message().toStdString();
            // A moment refused is told as a date, not as a machine-made time stamp
            // ("2026-12-13T04:40:02.000").
            if (c.value.typeId() == QMetaType::QDateTime || c.value.typeId() == QMetaType::QDate) {
                // The pattern looks for a T between two digits, as in "13T04", so a capital T in
                // an ordinary word of the message does not trip it.
                EXPECT_FALSE(error.message().contains(QRegularExpression(QStringLiteral("\\dT\\d"))))
                    << error.message().toStdString();
            }
        }
        // The code below dereferences the expected value, which is empty for a refused case.
        return;
    }
    const QVariant stored = ToStored(c.value, c.type, QStringLiteral("Code"));
    // Nullness is compared first, because the type and value checks only make sense for a value
    // that is there.
    EXPECT_EQ(stored.isNull(), c.stored->isNull());
    if (!c.stored->isNull()) {
        // QVariant compares numbers across types, so an int 5 equals a qint64 5. Only the type
        // check shows that whole numbers are stored as 64-bit integers.
        EXPECT_EQ(stored.typeId(), c.stored->typeId()) << stored.typeName();
        EXPECT_EQ(stored, *c.stored) << stored.toString().toStdString();
    }
}

// The number rows sit on both sides of each limit: dbInteger takes -32768 to 32767 and dbLong
// -2147483648 to 2147483647. The unsigned 4000000000 would turn into -294967296 if its 32 bits
// were reinterpreted as signed, so it has to be refused by value. Digit text is read as decimal,
// "0042" giving 42 and not the octal 34, and "4.0" is refused as text although the number 4.0 is
// taken.
INSTANTIATE_TEST_SUITE_P(
    Values, ValuesToStore,
    ::testing::Values(
        // Whole numbers, from numbers and from digit text, within the field's range.
        ToStoredCase{"SmallNumber", dbInteger, 5, QVariant(qint64(5))},
        ToStoredCase{"SmallFromDigits", dbInteger, QStringLiteral("0042"), QVariant(qint64(42))},
        ToStoredCase{"SmallFromDigitsWithSpaces", dbInteger, QStringLiteral("  42 "), QVariant(qint64(42))},
        ToStoredCase{"SmallFromNegativeDigits", dbInteger, QStringLiteral("-32768"),
                     QVariant(qint64(-32768))},
        ToStoredCase{"SmallLargest", dbInteger, 32767, QVariant(qint64(32767))},
        ToStoredCase{"SmallTooLarge", dbInteger, 32768, std::nullopt},
        ToStoredCase{"SmallTooLargeAsDigits", dbInteger, QStringLiteral("32768"), std::nullopt},
        ToStoredCase{"SmallTooSmall", dbInteger, -32769, std::nullopt},
        ToStoredCase{"SmallWholeDouble", dbInteger, 4.0, QVariant(qint64(4))},
        ToStoredCase{"SmallFraction", dbInteger, 4.5, std::nullopt},
        ToStoredCase{"SmallFractionAsText", dbInteger, QStringLiteral("4.0"), std::nullopt},
        ToStoredCase{"SmallHexText", dbInteger, QStringLiteral("0x10"), std::nullopt},
        ToStoredCase{"SmallWord", dbInteger, QStringLiteral("eight"), std::nullopt},
        ToStoredCase{"SmallEmptyText", dbInteger, QString(""), std::nullopt},
        ToStoredCase{"LongLargest", dbLong, QVariant(qint64(2147483647)), QVariant(qint64(2147483647))},
        ToStoredCase{"LongSmallest", dbLong, QStringLiteral("-2147483648"), QVariant(qint64(-2147483648LL))},
        ToStoredCase{"LongTooLarge", dbLong, QVariant(qint64(2147483648LL)), std::nullopt},
        ToStoredCase{"LongUnsignedTooLarge", dbLong, QVariant(4000000000u), std::nullopt},
        ToStoredCase{"LongDigitsTooLongForAnyNumber", dbLong, QStringLiteral("99999999999999999999"),
                     std::nullopt},
        // NULL stays NULL in every field.
        ToStoredCase{"NullNumber", dbLong, QVariant(), QVariant()},
        ToStoredCase{"NullDate", dbDate, QVariant(), QVariant()},
        // Moments, from the program's types and from text in the file's layout.
        ToStoredCase{"DateFromMoment", dbDate, Moment(2026, 12, 12, 20, 37, 53, 250),
                     QVariant(QStringLiteral("2026-12-12 20:37:53"))},
        ToStoredCase{"DateFromDay", dbDate, QDate(2026, 12, 12),
                     QVariant(QStringLiteral("2026-12-12 00:00:00"))},
        ToStoredCase{"DateFromStoredText", dbDate, QStringLiteral("2026-12-12 20:37:53"),
                     QVariant(QStringLiteral("2026-12-12 20:37:53"))},
        ToStoredCase{"DateFromIsoText", dbDate, QStringLiteral("2026-12-12T20:37:53"), std::nullopt},
        ToStoredCase{"DateFromImpossibleDay", dbDate, QStringLiteral("2026-02-30 10:00:00"), std::nullopt},
        ToStoredCase{"DateFromInvalidMoment", dbDate, QDateTime(), std::nullopt},
        ToStoredCase{"DateFromNumber", dbDate, 20261212, std::nullopt},
        ToStoredCase{"MomentIntoNumber", dbLong, Moment(2026, 12, 13, 4, 40, 2), std::nullopt},
        ToStoredCase{"DayIntoNumber", dbInteger, QDate(2026, 12, 13), std::nullopt},
        // A field of another tool's type takes values as they are, but a moment as the same text
        // a date field keeps, so that it reads back and sorts as one.
        ToStoredCase{"UntypedMoment", dbUntyped, Moment(2026, 12, 12, 20, 37, 53),
                     QVariant(QStringLiteral("2026-12-12 20:37:53"))},
        ToStoredCase{"UntypedDay", dbUntyped, QDate(2026, 12, 12),
                     QVariant(QStringLiteral("2026-12-12 00:00:00"))},
        ToStoredCase{"UntypedText", dbUntyped, QStringLiteral("0800"), QVariant(QStringLiteral("0800"))},
        ToStoredCase{"UntypedNumber", dbUntyped, 800, QVariant(800)}),
    [](const ::testing::TestParamInfo<ToStoredCase> &tested) { return std::string(tested.param.name); });

// Numbers are stored as 64-bit integers but come back as int, for both number types. Digit text in
// a number field is converted too, "0800" giving 800, while an untyped field returns even a
// well-formed date as plain text.
TEST(FromStored, ReadsNumbersAndDatesAsTheProgramUsesThem)
{
    const struct
    {
        const char *name;
        QVariant stored;
        FieldType type;
        QVariant read;
    } cases[] = {
        {"NumberInNumberField", QVariant(qint64(800)), dbLong, QVariant(800)},
        {"DigitTextInNumberField", QStringLiteral("0800"), dbLong, QVariant(800)},
        {"DigitTextInSmallField", QStringLiteral("12"), dbInteger, QVariant(12)},
        {"NullInNumberField", QVariant(), dbLong, QVariant()},
        {"StoredTextInDateField", QStringLiteral("2026-12-12 09:30:15"), dbDate,
         QVariant(Moment(2026, 12, 12, 9, 30, 15))},
        {"NullInDateField", QVariant(), dbDate, QVariant()},
        {"TextInUntypedField", QStringLiteral("2026-12-12 09:30:15"), dbUntyped,
         QVariant(QStringLiteral("2026-12-12 09:30:15"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QVariant read = FromStored(c.stored, c.type);
        EXPECT_EQ(read.isNull(), c.read.isNull());
        if (!c.read.isNull()) {
            // Needed beside the comparison of values, since a qint64 800 left unconverted would
            // still equal the expected int 800.
            EXPECT_EQ(read.typeId(), c.read.typeId()) << read.typeName();
            EXPECT_EQ(read, c.read) << read.toString().toStdString();
        }
    }
}

// Reading is more lenient than storing: text that ToStored refuses with an exception for a date
// field gives an invalid moment here, so a row with a foreign date in it can still be read.
TEST(FromStored, TextThatIsNoDateReadsAsAnInvalidMomentInADateField)
{
    for (const char *text : {"2026-12-12T20:37:53.000", "2026-02-30 10:00:00", "", "soon"}) {
        SCOPED_TRACE(text);
        const QVariant read = FromStored(QString::fromLatin1(text), dbDate);
        // The type sets unreadable text apart from NULL, which reads as a null QVariant without a
        // type.
        EXPECT_EQ(read.typeId(), QMetaType::QDateTime);
        EXPECT_FALSE(read.toDateTime().isValid());
    }
}

// Matching ignores case and surrounding spaces. INTEGER and INT map to dbLong, and it is SMALLINT
// that maps to dbInteger, so the constant's name must not be taken for the SQL type. A declaration
// that is not recognised gives dbUntyped instead of an error. The closing loop guards the pair
// TypeName and TypeOf: a new name in one needs the matching entry in the other.
TEST(FieldTypes, DeclaredTypesOfThisProgramAndOfOtherToolsAreRecognised)
{
    const struct
    {
        const char *declared;
        FieldType type;
    } cases[] = {
        {"SMALLINT", dbInteger}, {"smallint", dbInteger},    {" INTEGER ", dbLong}, {"INT", dbLong},
        {"BIGINT", dbLong},      {"DATETIME", dbDate},       {"date", dbDate},      {"TIMESTAMP", dbDate},
        {"TEXT", dbUntyped},     {"VARCHAR(10)", dbUntyped}, {"REAL", dbUntyped},   {"", dbUntyped},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.declared);
        EXPECT_EQ(TypeOf(QString::fromLatin1(c.declared)), c.type);
    }
    // What this program declares reads back as the same type.
    for (FieldType type : {dbInteger, dbLong, dbDate, dbUntyped})
        EXPECT_EQ(TypeOf(QString::fromLatin1(TypeName(type))), type);
}

// Keys are only compared with each other, so the test does not fix which case they are folded to.
// Full Unicode folding would merge two tables that the engine keeps apart.
TEST(NameKeys, MatchNamesIgnoringTheCaseOfAsciiLettersOnly)
{
    EXPECT_EQ(NameKey(QStringLiteral("Survey")), NameKey(QStringLiteral("sURVEY")));
    // The underscore and the digit have no case and must come through in the same way in both
    // keys.
    EXPECT_EQ(NameKey(QStringLiteral("Date_1")), NameKey(QStringLiteral("DATE_1")));
    EXPECT_NE(NameKey(QStringLiteral("Survey")), NameKey(QStringLiteral("Surveys")));
    // The engine folds ASCII letters alone; "Ä" and "ä" name different tables there too.
    EXPECT_NE(NameKey(QStringLiteral("Ä")), NameKey(QStringLiteral("ä")));
}

} // namespace
