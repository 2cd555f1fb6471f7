#include "analysis/core/RegionCodes.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

const QString NoBreak = QStringLiteral("\u00A0");

TEST(TextAfterComma, CutsAtTheFirstComma)
{
    const struct
    {
        const char *text;
        const char *after;
    } cases[] = {
        {"Darwin, NT", " NT"}, {"a,b,c", "b,c"}, {"no comma", "no comma"}, {"ends,", ""}, {"", ""}, {",", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TextAfterComma(QString::fromUtf8(c.text)), QString::fromUtf8(c.after)) << c.text;
}

TEST(RegionCodeOf, ReadsTheLabelAfterTheFirstComma)
{
    // nullopt: the text has nothing after its first comma, and the lookup fails.
    const struct
    {
        QString text;
        std::optional<int> code;
    } cases[] = {
        {"Darwin," + NoBreak + "NT", 1},
        {"Darwin," + NoBreak + "Sydney", 12}, // only the label counts, not the town name
        {"Town, NSW", 2},                     // any character after the comma is dropped
        {"Town,xQLD", 4},
        {"Town," + NoBreak + "nsw", 0},                  // case counts
        {"Town," + NoBreak + "NSW ", 0},                 // nothing is trimmed
        {"Town," + NoBreak + "SA," + NoBreak + "WA", 0}, // cut at the first comma only
        {"a,,WA", 6},
        {"xTAS", 7}, // no comma: the whole text, less its first character
        {"NT", 0},
        {"Town,x", 0},
        {"Town," + NoBreak + "Canberra", 18},
        {"", std::nullopt},
        {"Town,", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        if (c.code)
            EXPECT_EQ(RegionCodeOf(c.text), *c.code);
        else
            EXPECT_THROW(RegionCodeOf(c.text), NoRegionLabel);
    }
}

TEST(RegionLabelOf, GivesTheLabelOfEveryCodeAndNothingElse)
{
    const struct
    {
        int code;
        const char *label;
    } regions[] = {
        {1, "NT"},        {2, "NSW"},     {3, "VIC"},        {4, "QLD"},
        {5, "SA"},        {6, "WA"},      {7, "TAS"},        {8, "ACT"},
        {11, "Darwin"},   {12, "Sydney"}, {13, "Melbourne"}, {14, "Brisbane"},
        {15, "Adelaide"}, {16, "Perth"},  {17, "Hobart"},    {18, "Canberra"},
    };
    for (const auto &r : regions) {
        EXPECT_EQ(RegionLabelOf(r.code), NoBreak + r.label) << r.code;
        EXPECT_EQ(RegionCodeOf("Town," + NoBreak + r.label), r.code) << r.label;
    }
    for (const int code : {0, 9, 10, 19, 20, 800, -1, -12})
        EXPECT_EQ(RegionLabelOf(code), QString()) << code;
}

} // namespace
