#include "towns/LoadTowns.h"

#include "platform/SortedList.h"

#include <cstddef>
#include <utility>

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
    // Each item and its item data in one step, the block's rows at once: the list need not work
    // out the index of every item as it comes, nor ask for each whether a view sees it, and puts
    // the rows in order once, when it is next read.
    TownListItems().AddItems(count, [rows](std::size_t i) {
        QString &element = TownByPostcode.at(static_cast<std::size_t>(rows[i].Postcode));
        element = QString::fromUtf8(rows[i].Text);
        return std::pair<const QString &, qint32>(element, rows[i].Postcode);
    });
}

void LoadTownRows(const TownRow *rows, std::size_t count, const char16_t *chars, const std::size_t *ends)
{
    if (TownRowsObserver)
        TownRowsObserver(rows, count);
    TownListItems().AddItems(count, [rows, chars, ends](std::size_t i) {
        const std::size_t begin = i == 0 ? 0 : ends[i - 1];
        QString &element = TownByPostcode.at(static_cast<std::size_t>(rows[i].Postcode));
        element = QString::fromRawData(reinterpret_cast<const QChar *>(chars + begin),
                                       static_cast<qsizetype>(ends[i] - begin));
        return std::pair<const QString &, qint32>(element, rows[i].Postcode);
    });
}

void ClearTowns()
{
    TownByPostcode.fill(QString());
    TownListItems().Clear();
}
