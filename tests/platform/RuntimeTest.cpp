#include "platform/Runtime.h"

#include <gtest/gtest.h>

namespace {

TEST(Runtime, ProperCaseCapitalisesEachSpaceSeparatedWord)
{
    const struct
    {
        const char *text;
        const char *expected;
    } cases[] = {
        {"kensington", "Kensington"},       {"DARWIN RIVER", "Darwin River"},
        {"o'connor", "O'connor"},           {"douglas-daly", "Douglas-daly"},
        {"mcminns lagoon,", "Mcminns Lagoon,"}, {"  two  spaces", "  Two  Spaces"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(platform::ProperCase(c.text), c.expected) << c.text;
}

TEST(Runtime, AddMonthsKeepsTheDayOrTakesTheMonthsLast)
{
    const struct
    {
        QDate from;
        int months;
        QDate expected;
    } cases[] = {
        {{2026, 12, 12}, -1, {2026, 11, 12}},
        {{2026, 3, 31}, -1, {2026, 2, 28}},
        {{2024, 3, 31}, -1, {2024, 2, 29}},
        {{2026, 1, 15}, -1, {2025, 12, 15}},
        {{2026, 5, 31}, -1, {2026, 4, 30}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(platform::AddMonths(c.from, c.months), c.expected) << c.from.toString().toStdString();
}

TEST(Runtime, Windows1252EncodesLatin1AndItsOwnHighRange)
{
    const QString text = QStringLiteral("A\u00A0\u00E9\u20AC\u2019\u0100");
    EXPECT_EQ(platform::ToWindows1252(text), QByteArray("A\xA0\xE9\x80\x92?", 6));
}

} // namespace
