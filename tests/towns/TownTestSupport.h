#pragma once

#include "QtPrinters.h"
#include "platform/SortedList.h"
#include "towns/LoadTowns.h"

#include <QRegularExpression>
#include <QString>

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <map>
#include <set>
#include <span>
#include <vector>

// The rows of each block that ran, in the order the blocks ran.
using TownBlocks = std::vector<std::span<const TownRow>>;

// The town text of a row written the way the row lists name it: "Darwin (NT)" stands for
// "Darwin," + U+00A0 + "NT".
inline QString TownText(const QString &name, const QString &label)
{
    return name + QStringLiteral(",\u00A0") + label;
}

// Runs the chain from the given block on an empty table and list and returns the rows of each
// block that ran, in the order they ran. The first span is the given block's own rows.
inline TownBlocks RunBlocksFrom(void (*first)())
{
    TownBlocks blocks;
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
inline QString TextAfter(const TownBlocks &blocks, std::size_t blockCount, int postcode)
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

// ---------------------------------------------------------------------------------------------
// The parts of a row

inline QString TextOf(const TownRow &row)
{
    return QString::fromUtf8(row.Text);
}

// The locality's name: the text before the comma.
inline QString NameOf(const TownRow &row)
{
    return TextOf(row).section(',', 0, 0);
}

// The region label: the text after the no-break space.
inline QString LabelOf(const TownRow &row)
{
    return TextOf(row).section(QChar(0xA0), 1);
}

// ---------------------------------------------------------------------------------------------
// Counting rows

// How many of the rows are of the postcode.
inline int RowsOf(std::span<const TownRow> rows, int postcode)
{
    int count = 0;
    for (const TownRow &row : rows)
        count += row.Postcode == postcode;
    return count;
}

// How many rows the blocks from index `from` up to (not including) `to` hold.
inline std::size_t RowCount(const TownBlocks &blocks, std::size_t from, std::size_t to)
{
    std::size_t count = 0;
    for (std::size_t b = from; b < to && b < blocks.size(); ++b)
        count += blocks[b].size();
    return count;
}

// How many distinct postcodes the blocks from index `from` up to (not including) `to` have rows of.
inline std::size_t DistinctPostcodes(const TownBlocks &blocks, std::size_t from, std::size_t to)
{
    std::set<int> postcodes;
    for (std::size_t b = from; b < to && b < blocks.size(); ++b)
        for (const TownRow &row : blocks[b])
            postcodes.insert(row.Postcode);
    return postcodes.size();
}

// The number of rows of each postcode in the first blockCount blocks.
inline std::map<int, int> RowsPerPostcode(const TownBlocks &blocks, std::size_t blockCount)
{
    std::map<int, int> rows;
    for (std::size_t b = 0; b < blockCount && b < blocks.size(); ++b)
        for (const TownRow &row : blocks[b])
            ++rows[row.Postcode];
    return rows;
}

// The number of rows under each label.
inline std::map<QString, int> RowsPerLabel(std::span<const TownRow> rows)
{
    std::map<QString, int> labels;
    for (const TownRow &row : rows)
        ++labels[LabelOf(row)];
    return labels;
}

// How many rows of the first blockCount blocks have exactly this postcode and text.
inline int RowsWithText(const TownBlocks &blocks, std::size_t blockCount, int postcode, const QString &text)
{
    int count = 0;
    for (std::size_t b = 0; b < blockCount && b < blocks.size(); ++b)
        for (const TownRow &row : blocks[b])
            count += row.Postcode == postcode && TextOf(row) == text;
    return count;
}

// ---------------------------------------------------------------------------------------------
// Order of the rows

enum class RepeatedNames {
    Forbidden,
    Allowed,
};

// Within a postcode the rows follow their names by character code, across block seams too, so a
// postcode's last row is its alphabetically last locality. The names, not the whole texts, are
// compared: a comma would sort after a space ("Wendouree" comes before "Wendouree Village").
inline void ExpectNamesAscendWithinPostcodes(const TownBlocks &blocks, std::size_t blockCount,
                                             RepeatedNames repeats = RepeatedNames::Forbidden)
{
    const TownRow *previous = nullptr;
    for (std::size_t b = 0; b < blockCount && b < blocks.size(); ++b)
        for (const TownRow &row : blocks[b]) {
            if (previous && previous->Postcode == row.Postcode) {
                if (repeats == RepeatedNames::Allowed) {
                    EXPECT_LE(NameOf(*previous), NameOf(row)) << row.Text;
                } else {
                    EXPECT_LT(NameOf(*previous), NameOf(row)) << row.Text;
                }
            }
            previous = &row;
        }
}

// The postcodes of the rows never go down, across block seams too.
inline void ExpectPostcodesNeverGoDown(const TownBlocks &blocks, std::size_t blockCount)
{
    const TownRow *previous = nullptr;
    for (std::size_t b = 0; b < blockCount && b < blocks.size(); ++b)
        for (const TownRow &row : blocks[b]) {
            if (previous) {
                EXPECT_GE(row.Postcode, previous->Postcode) << row.Text;
            }
            previous = &row;
        }
}

// Every name is words of one capital and small letters, single-spaced; only a hyphen may join
// small-letter parts ("Brighton-le-sands").
inline void ExpectPlainWordNames(const TownBlocks &blocks, std::size_t blockCount)
{
    static const QRegularExpression nameShape(
        QStringLiteral("^[A-Z][a-z]*(-[a-z]+)*( [A-Z][a-z]*(-[a-z]+)*)*$"));
    for (std::size_t b = 0; b < blockCount && b < blocks.size(); ++b)
        for (const TownRow &row : blocks[b])
            EXPECT_TRUE(nameShape.match(NameOf(row)).hasMatch()) << row.Text;
}

// ---------------------------------------------------------------------------------------------
// The shape of a block

struct BlockShape
{
    int rows;
    int postcodes; // distinct postcodes among the rows
    int firstPostcode;
    const char *firstName;
    const char *firstLabel;
    int lastPostcode;
    const char *lastName;
    const char *lastLabel;
    std::map<QString, int> labels = {}; // rows per label, all of them; not checked when empty
};

inline void ExpectBlockShape(std::span<const TownRow> rows, const BlockShape &shape)
{
    ASSERT_EQ(static_cast<int>(rows.size()), shape.rows);
    std::set<int> postcodes;
    for (const TownRow &row : rows)
        postcodes.insert(row.Postcode);
    EXPECT_EQ(static_cast<int>(postcodes.size()), shape.postcodes);
    EXPECT_EQ(rows.front().Postcode, shape.firstPostcode);
    EXPECT_EQ(TextOf(rows.front()), TownText(shape.firstName, shape.firstLabel));
    EXPECT_EQ(rows.back().Postcode, shape.lastPostcode);
    EXPECT_EQ(TextOf(rows.back()), TownText(shape.lastName, shape.lastLabel));
    if (!shape.labels.empty()) {
        EXPECT_EQ(RowsPerLabel(rows), shape.labels);
    }
}

// Checks the blocks against the shapes, one shape a block from the first block on; failures name
// the block by its number in the chain, the first block being firstBlockNumber.
inline void ExpectBlockShapes(const TownBlocks &blocks, std::span<const BlockShape> shapes,
                              int firstBlockNumber)
{
    ASSERT_GE(blocks.size(), shapes.size());
    for (std::size_t b = 0; b < shapes.size(); ++b) {
        SCOPED_TRACE(firstBlockNumber + static_cast<int>(b));
        ExpectBlockShape(blocks[b], shapes[b]);
    }
}

// ---------------------------------------------------------------------------------------------
// The table

// A postcode with the name and label of a row of it.
struct PostcodeTown
{
    int postcode;
    const char *name;
    const char *label;
};

// A postcode with the name of a row of it, the label being given for a whole list.
struct PostcodeName
{
    int postcode;
    const char *name;
};

// The table holds each postcode's given text.
inline void ExpectTableTexts(std::span<const PostcodeTown> cases)
{
    for (const PostcodeTown &c : cases)
        EXPECT_EQ(TownByPostcode[c.postcode], TownText(c.name, c.label)) << c.postcode;
}

inline void ExpectTableTexts(std::span<const PostcodeName> cases, const char *label)
{
    for (const PostcodeName &c : cases)
        EXPECT_EQ(TownByPostcode[c.postcode], TownText(c.name, label)) << c.postcode;
}

// The table holds no text for these postcodes.
inline void ExpectNoTableText(std::initializer_list<int> postcodes)
{
    for (int postcode : postcodes)
        EXPECT_TRUE(TownByPostcode[postcode].isEmpty()) << postcode;
}

// How many of the postcodes first to last the table holds a text for.
inline int PostcodesWithText(int first, int last)
{
    int count = 0;
    for (int postcode = first; postcode <= last; ++postcode)
        count += !TownByPostcode[postcode].isEmpty();
    return count;
}

// Each postcode has a row with the given text among the first blockCount blocks.
inline void ExpectRowsPresent(const TownBlocks &blocks, std::size_t blockCount,
                              std::span<const PostcodeTown> cases)
{
    for (const PostcodeTown &c : cases)
        EXPECT_GE(RowsWithText(blocks, blockCount, c.postcode, TownText(c.name, c.label)), 1)
            << c.postcode << " " << c.name;
}

// Each postcode has exactly one row with the given text among the first blockCount blocks.
inline void ExpectRowsOnce(const TownBlocks &blocks, std::size_t blockCount,
                           std::span<const PostcodeTown> cases)
{
    for (const PostcodeTown &c : cases)
        EXPECT_EQ(RowsWithText(blocks, blockCount, c.postcode, TownText(c.name, c.label)), 1)
            << c.postcode << " " << c.name;
}

// ---------------------------------------------------------------------------------------------
// Postcodes whose rows straddle a block seam

// A postcode whose rows end one block and begin the next: the table holds the earlier block's
// last row of it until the later block runs.
struct Seam
{
    int postcode;
    std::size_t laterBlock; // index, among the blocks run, of the block that ends the postcode
    const char *before;     // the name the table holds once the blocks before that one have run
    const char *after;      // the name it holds once that block has run too
    const char *label;
    int rowsBefore = 0; // the postcode's rows in the block before and in the later block;
    int rowsAfter = 0;  // not checked when 0
    int rows = 0;       // its rows in both blocks; not checked when 0
    int items = 0;      // list items of the postcode once the chain has run; not checked when 0
};

inline void ExpectSeam(const TownBlocks &blocks, const Seam &seam)
{
    const std::size_t later = seam.laterBlock;
    EXPECT_EQ(TextAfter(blocks, later, seam.postcode), TownText(seam.before, seam.label)) << seam.postcode;
    EXPECT_EQ(TextAfter(blocks, later + 1, seam.postcode), TownText(seam.after, seam.label)) << seam.postcode;
    if (seam.rowsBefore != 0) {
        EXPECT_EQ(RowsOf(blocks[later - 1], seam.postcode), seam.rowsBefore) << seam.postcode;
    }
    if (seam.rowsAfter != 0) {
        EXPECT_EQ(RowsOf(blocks[later], seam.postcode), seam.rowsAfter) << seam.postcode;
    }
    if (seam.rows != 0) {
        EXPECT_EQ(RowsOf(blocks[later - 1], seam.postcode) + RowsOf(blocks[later], seam.postcode), seam.rows)
            << seam.postcode;
    }
}

inline void ExpectSeams(const TownBlocks &blocks, std::span<const Seam> seams)
{
    for (const Seam &seam : seams) {
        ASSERT_LT(seam.laterBlock, blocks.size()) << seam.postcode;
        ExpectSeam(blocks, seam);
    }
}

// No postcode straddles the seam before the block with index laterBlock: the block before ends
// with lastBefore's postcode, whose text the later block leaves alone, and the later block brings
// the first rows of firstAfter's postcode.
inline void ExpectNoPostcodeAcrossSeam(const TownBlocks &blocks, std::size_t laterBlock,
                                       const PostcodeTown &lastBefore, const PostcodeTown &firstAfter)
{
    ASSERT_LT(laterBlock, blocks.size());
    EXPECT_EQ(blocks[laterBlock - 1].back().Postcode, lastBefore.postcode);
    EXPECT_TRUE(TextAfter(blocks, laterBlock, firstAfter.postcode).isEmpty());
    EXPECT_EQ(TextAfter(blocks, laterBlock + 1, lastBefore.postcode),
              TownText(lastBefore.name, lastBefore.label));
    EXPECT_EQ(TextAfter(blocks, laterBlock + 1, firstAfter.postcode),
              TownText(firstAfter.name, firstAfter.label));
}

// After the whole chain, the table holds each straddling postcode's text from the later block.
inline void ExpectTableKeepsLaterTexts(std::span<const Seam> seams)
{
    for (const Seam &seam : seams)
        EXPECT_EQ(TownByPostcode[seam.postcode], TownText(seam.after, seam.label)) << seam.postcode;
}

// ---------------------------------------------------------------------------------------------
// The suburb list

// The item data of the list items with exactly this text (case included), among the postcodes
// first to last.
inline std::multiset<int> ItemDataOf(const QString &text, int first = 0, int last = TownTableSize - 1)
{
    const platform::SortedList &list = TownListItems();
    std::multiset<int> postcodes;
    for (int i = 0; i < list.ListCount(); ++i)
        if (list.List(i) == text && list.ItemData(i) >= first && list.ItemData(i) <= last)
            postcodes.insert(list.ItemData(i));
    return postcodes;
}

// How many list items carry the postcode.
inline int ItemCount(int postcode)
{
    const platform::SortedList &list = TownListItems();
    int count = 0;
    for (int i = 0; i < list.ListCount(); ++i)
        count += list.ItemData(i) == postcode;
    return count;
}

// How many list items carry a postcode from first to last.
inline int ItemCount(int first, int last)
{
    const platform::SortedList &list = TownListItems();
    int count = 0;
    for (int i = 0; i < list.ListCount(); ++i)
        count += list.ItemData(i) >= first && list.ItemData(i) <= last;
    return count;
}

// The number of list items of each postcode from first to last that has any.
inline std::map<int, int> ItemsPerPostcode(int first, int last)
{
    const platform::SortedList &list = TownListItems();
    std::map<int, int> items;
    for (int i = 0; i < list.ListCount(); ++i)
        if (list.ItemData(i) >= first && list.ItemData(i) <= last)
            ++items[list.ItemData(i)];
    return items;
}

// A postcode and how many list items carry it.
struct PostcodeItems
{
    int postcode;
    int items;
};

inline void ExpectItemCounts(std::span<const PostcodeItems> cases)
{
    for (const PostcodeItems &c : cases)
        EXPECT_EQ(ItemCount(c.postcode), c.items) << c.postcode;
}

// A town text and the postcodes of all the list items showing it.
struct TextItems
{
    const char *name;
    const char *label;
    std::multiset<int> postcodes;
};

// A name and the postcodes of all the list items showing it, the label being given for a whole
// list.
struct NameItems
{
    const char *name;
    std::multiset<int> postcodes;
};

// Each text stands in the list once per row, every item carrying its own row's postcode;
// only the postcodes first to last are looked at.
inline void ExpectItemData(std::span<const TextItems> cases, int first = 0, int last = TownTableSize - 1)
{
    for (const TextItems &c : cases)
        EXPECT_EQ(ItemDataOf(TownText(c.name, c.label), first, last), c.postcodes)
            << c.name << " " << c.label;
}

inline void ExpectItemData(std::span<const NameItems> cases, const char *label, int first = 0,
                           int last = TownTableSize - 1)
{
    for (const NameItems &c : cases)
        EXPECT_EQ(ItemDataOf(TownText(c.name, label), first, last), c.postcodes) << c.name;
}

// Runs the chain from the given block on an empty table and list and returns the number of list
// items as each block began, and once the chain had ended.
inline std::vector<int> ItemCountsAtBlockStarts(void (*first)())
{
    std::vector<int> counts;
    ClearTowns();
    TownRowsObserver = [&counts](const TownRow *, std::size_t) {
        counts.push_back(TownListItems().ListCount());
    };
    first();
    TownRowsObserver = nullptr;
    counts.push_back(TownListItems().ListCount());
    return counts;
}
