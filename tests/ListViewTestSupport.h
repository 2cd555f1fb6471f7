#pragma once

#include "platform/gui/ListView.h"

#include <QStringList>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

// The rows of a list view as the shown list holds them. They are read from the widget itself,
// not through ListView::Item(), which puts the items in order before it answers: what counts is
// the order the clerk sees, and a read must not change it.

// The row at a position counted from 1, from the top.
inline QTreeWidgetItem *Row(const platform::ListView &list, int position)
{
    return list.topLevelItem(position - 1);
}

// The texts of one column, from the top row down.
inline QStringList Column(const platform::ListView &list, int column)
{
    EXPECT_TRUE(list.isVisible()) << "the list is read while it is not shown";
    QStringList texts;
    for (int position = 1; position <= list.topLevelItemCount(); ++position)
        texts << Row(list, position)->text(column);
    return texts;
}
