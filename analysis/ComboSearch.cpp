#include "analysis/ComboSearch.h"

#include "platform/gui/Controls.h"

namespace {

struct Region
{
    int code;
    const char *label;
};

constexpr Region Regions[] = {
    {1, "NT"},      {2, "NSW"},     {3, "VIC"},       {4, "QLD"},      {5, "SA"},       {6, "WA"},
    {7, "TAS"},     {8, "ACT"},     {11, "Darwin"},   {12, "Sydney"},  {13, "Melbourne"},
    {14, "Brisbane"}, {15, "Adelaide"}, {16, "Perth"}, {17, "Hobart"}, {18, "Canberra"},
};

} // namespace

std::int16_t FindListItem(platform::SortedComboBox &control, const QString &text, int start, bool exact)
{
    const platform::SortedList &items = control.Items();
    const int count = items.ListCount();
    if (!exact && start < 0)
        return static_cast<std::int16_t>(items.FindString(text));
    // From the item after start to the end, then round from the top, as the list's own search
    // does.
    for (int step = 0; step < count; ++step) {
        const int k = (start + 1 + step) % count;
        const QString item = items.List(k);
        if (exact ? item.compare(text, Qt::CaseInsensitive) == 0 : item.startsWith(text, Qt::CaseInsensitive))
            return static_cast<std::int16_t>(k);
    }
    return -1;
}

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
    return {};
}
