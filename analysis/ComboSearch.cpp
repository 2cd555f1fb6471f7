#include "analysis/ComboSearch.h"

#include "platform/gui/SortedComboBox.h"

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
