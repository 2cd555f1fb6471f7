#pragma once

#include "QtPrinters.h"
#include "platform/SortedList.h"
#include "towns/LoadTowns.h"

#include <QString>

#include <gtest/gtest.h>

#include <span>
#include <vector>

// The town text of a row written the way the row lists name it: "Darwin (NT)" stands for
// "Darwin," + U+00A0 + "NT".
inline QString TownText(const QString &name, const QString &label)
{
    return name + QStringLiteral(",\u00A0") + label;
}

// Runs the chain from the given block on an empty table and list and returns the rows of each
// block that ran, in the order they ran. The first span is the given block's own rows.
inline std::vector<std::span<const TownRow>> RunBlocksFrom(void (*first)())
{
    std::vector<std::span<const TownRow>> blocks;
    ClearTowns();
    TownRowsObserver = [&blocks](const TownRow *rows, std::size_t count) {
        blocks.emplace_back(rows, count);
    };
    first();
    TownRowsObserver = nullptr;
    return blocks;
}

// The text that TownByPostcode holds for a postcode once the given blocks have run: the text
// of its last row among them; empty when none of them has a row of it.
inline QString TextAfter(const std::vector<std::span<const TownRow>> &blocks, std::size_t blockCount,
                         int postcode)
{
    QString text;
    for (std::size_t b = 0; b < blockCount && b < blocks.size(); ++b)
        for (const TownRow &row : blocks[b])
            if (row.Postcode == postcode)
                text = QString::fromUtf8(row.Text);
    return text;
}

// A fixture that starts every test from an empty table and list and leaves them empty.
class FreshTowns : public ::testing::Test
{
protected:
    void SetUp() override { ClearTowns(); }
    void TearDown() override { ClearTowns(); }
};
