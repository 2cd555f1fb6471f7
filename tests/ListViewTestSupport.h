#pragma once

#include "platform/gui/ListView.h"

#include <QStringList>
#include <QTreeWidgetItem>

// The texts of one column of a list view, in the order the list shows its items.
inline QStringList Column(platform::ListView &list, int column)
{
    QStringList texts;
    for (int i = 1; i <= list.ItemCount(); ++i)
        texts << list.Item(i)->text(column);
    return texts;
}
