#include "towns/LoadTowns.h"

#include "platform/SortedList.h"

std::array<QString, TownTableSize> TownByPostcode;
std::function<void(const TownRow *, std::size_t)> TownRowsObserver;

platform::SortedList &TownListItems()
{
    static platform::SortedList items;
    return items;
}

void LoadTownRows(const TownRow *rows, std::size_t count)
{
    if (TownRowsObserver)
        TownRowsObserver(rows, count);
    platform::SortedList &list = TownListItems();
    for (std::size_t i = 0; i < count; ++i) {
        QString &element = TownByPostcode.at(static_cast<std::size_t>(rows[i].Postcode));
        element = QString::fromUtf8(rows[i].Text);
        // The item and its item data in one step: the list need not work out the index of
        // every item as it comes, and puts the rows in order once, when it is next read.
        list.AddItem(element, rows[i].Postcode);
    }
}

void ClearTowns()
{
    TownByPostcode.fill(QString());
    TownListItems().Clear();
}
