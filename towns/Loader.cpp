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

int PresentTownBlocks()
{
    static void (*const blocks[])() = {
        LoadTowns001, LoadTowns002, LoadTowns003, LoadTowns004, LoadTowns005, LoadTowns006,
        LoadTowns007, LoadTowns008, LoadTowns009, LoadTowns010, LoadTowns011, LoadTowns012,
        LoadTowns013, LoadTowns014, LoadTowns015, LoadTowns016, LoadTowns017, LoadTowns018,
        LoadTowns019, LoadTowns020, LoadTowns021, LoadTowns022, LoadTowns023, LoadTowns024,
        LoadTowns025, LoadTowns026, LoadTowns027, LoadTowns028, LoadTowns029, LoadTowns030,
        LoadTowns031, LoadTowns032, LoadTowns033, LoadTowns034, LoadTowns035, LoadTowns036,
        LoadTowns037, LoadTowns038, LoadTowns039, LoadTowns040, LoadTowns041, LoadTowns042,
        LoadTowns043, LoadTowns044, LoadTowns045, LoadTowns046, LoadTowns047, LoadTowns048,
        LoadTowns049, LoadTowns050, LoadTowns051, LoadTowns052, LoadTowns053, LoadTowns054,
        LoadTowns055, LoadTowns056, LoadTowns057, LoadTowns058, LoadTowns059, LoadTowns060,
        LoadTowns061, LoadTowns062, LoadTowns063, LoadTowns064, LoadTowns065, LoadTowns066,
        LoadTowns067, LoadTowns068, LoadTowns069, LoadTowns070, LoadTowns071, LoadTowns072,
        LoadTowns073, LoadTowns074, LoadTowns075, LoadTowns076, LoadTowns077, LoadTowns078,
        LoadTowns079, LoadTowns080, LoadTowns081, LoadTowns082, LoadTowns083, LoadTowns084,
        LoadTowns085, LoadTowns086, LoadTowns087, LoadTowns088, LoadTowns089, LoadTowns090,
        LoadTowns091, LoadTowns092, LoadTowns093, LoadTowns094, LoadTowns095, LoadTowns096,
        LoadTowns097, LoadTowns098, LoadTowns099, LoadTowns100, LoadTowns101, LoadTowns102,
        LoadTowns103, LoadTowns104, LoadTowns105, LoadTowns106, LoadTowns107, LoadTowns108,
        LoadTowns109, LoadTowns110, LoadTowns111, LoadTowns112, LoadTowns113, LoadTowns114,
        LoadTowns115, LoadTowns116, LoadTowns117, LoadTowns118, LoadTowns119, LoadTowns120,
        LoadTowns121, LoadTowns122, LoadTowns123, LoadTowns124, LoadTowns125, LoadTowns126,
        LoadTowns127, LoadTowns128, LoadTowns129, LoadTowns130, LoadTowns131, LoadTowns132,
        LoadTowns133, LoadTowns134, LoadTowns135, LoadTowns136, LoadTowns137, LoadTowns138,
        LoadTowns139, LoadTowns140, LoadTowns141, LoadTowns142, LoadTowns143, LoadTowns144,
        LoadTowns145, LoadTowns146, LoadTowns147, LoadTowns148, LoadTowns149, LoadTowns150,
        LoadTowns151, LoadTowns152, LoadTowns153, LoadTowns154, LoadTowns155, LoadTowns156,
        LoadTowns157, LoadTowns158, LoadTowns159, LoadTowns160, LoadTowns161, LoadTowns162,
        LoadTowns163, LoadTowns164, LoadTowns165, LoadTowns166, LoadTowns167, LoadTowns168,
        LoadTowns169, LoadTowns170};
    int present = 0;
    while (present < static_cast<int>(std::size(blocks)) && blocks[present])
        ++present;
    return present;
}
