/*
 * Translates between region labels and codes by searching one table in either direction, so both
 * directions agree on each pair.
 */
#include "analysis/core/RegionCodes.h"

namespace {

struct Region
{
    int code;
    const char *label;
};

constexpr Region Regions[] = {
    {1, "NT"},        {2, "NSW"},    {3, "VIC"},     {4, "QLD"},       {5, "SA"},         {6, "WA"},
    {7, "TAS"},       {8, "ACT"},    {11, "Darwin"}, {12, "Sydney"},   {13, "Melbourne"}, {14, "Brisbane"},
    {15, "Adelaide"}, {16, "Perth"}, {17, "Hobart"}, {18, "Canberra"},
};

} // namespace

QString TextAfterComma(const QString &text)
{
    const qsizetype comma = text.indexOf(',');
    return comma < 0 ? text : text.mid(comma + 1);
}

std::int16_t RegionCodeOf(const QString &townText)
{
    const QString after = TextAfterComma(townText);
    if (after.isEmpty())
        throw NoRegionLabel();
    // Drops one character unseen, normally the space: "X, NSW" gives "NSW" and code 2, but "X,NSW"
    // gives "SW" and 0.
    const QString label = after.mid(1);
    for (const Region &region : Regions)
        if (label == QLatin1String(region.label))
            return static_cast<std::int16_t>(region.code);
    return 0;
}

QString RegionLabelOf(int regionCode)
{
    for (const Region &region : Regions)
        if (region.code == regionCode)
            return QChar(0xA0) + QLatin1String(region.label);
    // Codes 9 and 10 end here; RegionTotals skips a code whose label is empty.
    return {};
}
