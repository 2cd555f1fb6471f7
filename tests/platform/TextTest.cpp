/*
 * Checks three text and date helpers against tables of fixed inputs and results: capitalising
 * words, moving a date by months, and encoding to Windows-1252.
 */
#include "platform/Text.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// The letters after a word's first are lowered, so DARWIN RIVER gives Darwin River. An apostrophe
// or hyphen begins no new word.
TEST(Text, ProperCaseCapitalisesEachSpaceSeparatedWord)
{
    const struct
    {
        const char *text;
        const char *expected;
    } cases[] = {
        // Only space, tab, line feed, vertical tab, form feed, carriage return and NUL begin a
        // word; the no-break space and the other Unicode spaces do not.
        {"a\tb\nc\vd\fe\rf", "A\tB\nC\vD\fE\rF"},
        {"darwin,\u00A0nt", "Darwin,\u00A0nt"},
        {"one\u2003two\u3000three\u2028four", "One\u2003two\u3000three\u2028four"},
        {"kensington", "Kensington"},
        {"DARWIN RIVER", "Darwin River"},
        {"o'connor", "O'connor"},
        {"douglas-daly", "Douglas-daly"},
        {"mcminns lagoon,", "Mcminns Lagoon,"},
        {"  two  spaces", "  Two  Spaces"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(platform::ProperCase(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected)) << c.text;
    // NUL inside the text.
    EXPECT_EQ(platform::ProperCase(QStringLiteral("ab") + QChar(0) + QStringLiteral("cd")),
              QStringLiteral("Ab") + QChar(0) + QStringLiteral("Cd"));
}

// 31 March less one month has no 31 February, so it gives the 28th, or the 29th in leap year 2024.
// January goes back to December of the year before.
TEST(Text, AddMonthsKeepsTheDayOrTakesTheMonthsLast)
{
    const struct
    {
        QDate from;
        int months;
        QDate expected;
    } cases[] = {
        {{2026, 12, 12}, -1, {2026, 11, 12}}, {{2026, 3, 31}, -1, {2026, 2, 28}},
        {{2024, 3, 31}, -1, {2024, 2, 29}},   {{2026, 1, 15}, -1, {2025, 12, 15}},
        {{2026, 5, 31}, -1, {2026, 4, 30}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(platform::AddMonths(c.from, c.months), c.expected) << c.from.toString().toStdString();
}

TEST(Text, Windows1252EncodesLatin1AndItsOwnHighRange)
{
    const QString text = QStringLiteral("A\u00A0\u00E9\u20AC\u2019\u0100");
    // The euro sign and the curly apostrophe become the single bytes 80 and 92 in hex; the last
    // letter has no place in the code page and becomes a question mark.
    EXPECT_EQ(platform::ToWindows1252(text), QByteArray("A\xA0\xE9\x80\x92?", 6));
}

} // namespace
