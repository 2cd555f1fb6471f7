/*
 * Checks a string list model that stays sorted without regard to case, keeps equal texts in the
 * order added, and carries an integer with each item. The item data serves as an identity tag:
 * where texts repeat, only the number tells which of them sits at an index. The larger cases build
 * the expected order separately, by a stable sort or a second list read at another moment, and
 * compare item by item. When the first read comes matters, since additions made in bulk may wait
 * for it.
 */
#include "platform/SortedList.h"

#include "QtPrinters.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// After the first three steps the list is adelaide, Darwin, Melbourne, so brisbane lands at 1 and
// ZETLAND at 4. A case-sensitive order would put ZETLAND before adelaide. Melbourne, added first
// at 0, takes 100 as its data and is pushed to index 3.
TEST(SortedList, KeepsItemsSortedIgnoringCaseAndReportsNewIndex)
{
    platform::SortedList list;
    const struct
    {
        const char *text;
        int expectedIndex;
    } steps[] = {{"Melbourne", 0}, {"adelaide", 0}, {"Darwin", 1}, {"brisbane", 1}, {"ZETLAND", 4}};
    for (const auto &step : steps) {
        list.AddItem(step.text);
        EXPECT_EQ(list.NewIndex(), step.expectedIndex) << step.text;
        list.SetItemData(list.NewIndex(), step.expectedIndex + 100);
    }
    const QStringList expected{"adelaide", "brisbane", "Darwin", "Melbourne", "ZETLAND"};
    // Must stop the test on a mismatch, since the loop below runs to the list's own count and
    // would read past the end of the expected texts.
    ASSERT_EQ(list.ListCount(), expected.size());
    for (int i = 0; i < list.ListCount(); ++i)
        EXPECT_EQ(list.List(i), expected[i]);
    // Item data moves with its item as others are inserted before it.
    EXPECT_EQ(list.ItemData(3), 100);
    EXPECT_EQ(list.ItemData(0), 100);
    EXPECT_EQ(list.ItemData(4), 104);
}

TEST(SortedList, EqualTextsAreSeparateItemsInOrderAdded)
{
    platform::SortedList list;
    for (int data : {1, 2, 3}) {
        list.AddItem("Sydney");
        // The data are 1, 2, 3 and the indexes 0, 1, 2, so each new Sydney must go after its
        // equals.
        EXPECT_EQ(list.NewIndex(), data - 1);
        list.SetItemData(list.NewIndex(), data);
    }
    list.AddItem("SYDNEY");
    EXPECT_EQ(list.NewIndex(), 3);
    EXPECT_EQ(list.ItemData(0), 1);
    EXPECT_EQ(list.ItemData(2), 3);
}

TEST(SortedList, FindStringFindsTheFirstItemBeginningWithText)
{
    platform::SortedList list;
    for (const char *text : {"Darwin", "Darwin River", "Dardanup", "Ascot", "Aarons Pass"})
        list.AddItem(text);
    // A match is a beginning compared without case, and the lowest index wins: "dar" fits items 2,
    // 3 and 4 and gives 2. The empty text fits the first item, and a text longer than the item it
    // resembles fits none, giving -1.
    const struct
    {
        const char *prefix;
        int index;
    } cases[] = {
        {"dar", 2}, {"DARW", 3}, {"darwin r", 4},          {"a", 0},          {"as", 1},
        {"x", -1},  {"", 0},     {"Darwin Riverside", -1}, {"Dardanupx", -1},
    };
    // Sorted: Aarons Pass, Ascot, Dardanup, Darwin, Darwin River.
    for (const auto &c : cases)
        EXPECT_EQ(list.FindString(c.prefix), c.index) << c.prefix;
}

TEST(SortedList, IndexOutsideTheListIsAnError)
{
    platform::SortedList list;
    list.AddItem("One");
    // With one item only index 0 is valid, so 1, the count itself, is already outside.
    EXPECT_THROW(list.ItemData(1), std::out_of_range);
    EXPECT_THROW(list.SetItemData(-1, 0), std::out_of_range);
    EXPECT_THROW(list.List(5), std::out_of_range);
}

// Texts that share long beginnings, differ only in case, hold letters beyond ASCII or no
// letters at all.
QStringList AwkwardTexts()
{
    QStringList texts{
        "Robinvale Irrigation District Section B,\u00A0VIC",
        "Robinvale Irrigation District Section A,\u00A0VIC",
        "ROBINVALE IRRIGATION DISTRICT SECTION B,\u00A0VIC",
        "Kensington,\u00A0QLD",
        "Kensington,\u00A0NSW",
        "Kensington Park,\u00A0Adelaide",
        "kensington,\u00A0qld",
        "Sydney,\u00A0Sydney",
        "Sydney,\u00A0Sydney",
        "D'estrees Bay,\u00A0SA",
        "De Mole River,\u00A0SA",
        "Black Jungle,\u00A0NT",
        "Blackmore,\u00A0NT",
        "Ärger",
        "ärger",
        "Straße",
        "STRASSE",
        "µ-Town",
        "Μ-Town",
        "\u212Aelvin",
        "kelvin",
        "Zed",
        QString::fromUcs4(U"\U0001F600 smile"),
        "",
        "a",
        "A",
        "ab\u0000",
        "ab",
        "Öst",
        "Ost",
        "123",
        "  spaced",
    };
    return texts;
}

TEST(SortedList, OrderIsTheCaseInsensitiveComparisonWithEqualTextsInOrderAdded)
{
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937 random(7);
    QStringList texts = AwkwardTexts();
    const QString alphabet = QStringLiteral("aAbB \u00A0\u00E4\u00C4z");
    for (int i = 0; i < 400; ++i) {
        // Random texts over a small alphabet, so that many share beginnings of up to 16 characters.
        QString text;
        const int length = static_cast<int>(random() % 20);
        for (int c = 0; c < length; ++c)
            text += alphabet.at(static_cast<int>(random() % alphabet.size()));
        texts << text;
    }
    std::vector<int> expected(static_cast<std::size_t>(texts.size()));
    for (int i = 0; i < texts.size(); ++i)
        expected[static_cast<std::size_t>(i)] = i;
    // Sorts indexes into the texts, not the texts. Being stable, it leaves equal texts in
    // ascending index, which is the order they are added below.
    std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
        return QString::compare(texts[a], texts[b], Qt::CaseInsensitive) < 0;
    });
    // One by one, with the index of each item, and all at once, with their item data.
    platform::SortedList oneByOne, together;
    // Each item's data is its index in the texts, so the data read back at position k must equal
    // the k-th expected index, even among equal texts. One list is asked for its new index after
    // each addition, the other not until all are in.
    for (int i = 0; i < texts.size(); ++i) {
        oneByOne.AddItem(texts[i]);
        oneByOne.SetItemData(oneByOne.NewIndex(), i);
        together.AddItem(texts[i], i);
    }
    EXPECT_EQ(together.NewIndex(), oneByOne.NewIndex());
    for (platform::SortedList *list : {&oneByOne, &together}) {
        ASSERT_EQ(list->ListCount(), texts.size());
        for (int k = 0; k < list->ListCount(); ++k) {
            EXPECT_EQ(list->ItemData(k), expected[static_cast<std::size_t>(k)]) << k;
            EXPECT_EQ(list->List(k), texts[list->ItemData(k)]);
        }
        for (const QString &text : texts) {
            // A plain walk through the expected order gives the answer FindString must match. Each
            // text begins with itself, so there is a match for each.
            const auto first = std::find_if(expected.begin(), expected.end(), [&](int i) {
                return texts[i].startsWith(text, Qt::CaseInsensitive);
            });
            EXPECT_EQ(list->FindString(text),
                      first == expected.end() ? -1 : static_cast<int>(first - expected.begin()))
                << text.toStdString();
        }
    }
}

TEST(SortedList, ItemsAddedInBulkTakeTheirPlacesAmongEarlierOnes)
{
    platform::SortedList list;
    list.AddItem("Melbourne", 1);
    list.AddItem("Adelaide", 2);
    EXPECT_EQ(list.NewIndex(), 0);
    EXPECT_EQ(list.List(1), "Melbourne");
    // Adds Town 99 down to Town 00, the reverse of their sorted order. Padding to two digits makes
    // text order follow the numbers. Town 99 has data 100 and ends last, at 102, after Adelaide,
    // two Melbournes and 99 other towns.
    for (int i = 0; i < 100; ++i)
        list.AddItem(QStringLiteral("Town %1").arg(99 - i, 2, 10, QChar('0')), 100 + i);
    list.AddItem("Melbourne", 3);
    EXPECT_EQ(list.NewIndex(), 2);
    EXPECT_EQ(list.ItemData(1), 1);
    EXPECT_EQ(list.ItemData(2), 3);
    EXPECT_EQ(list.List(3), "Town 00");
    EXPECT_EQ(list.ItemData(102), 100);
    list.AddItem("Brisbane");
    EXPECT_EQ(list.NewIndex(), 1);
    EXPECT_EQ(list.ListCount(), 104);
}

TEST(SortedList, FirstItemReadBeforeTheRestIsTheFirstOfTheOrder)
{
    // Items already in order, then items added in bulk that wait for the next read; the first
    // item is read on its own before any other.
    const struct
    {
        std::vector<const char *> placed;
        std::vector<const char *> waiting;
    } cases[] = {
        {{}, {"b", "A", "a", "c"}},
        {{"Same", "Zed"}, {"same", "SAME", "Zed", "zed"}},
        {{"Zed"}, {"aa", "AA", "b"}},
        {{"Alpha", "Beta", "Gamma", "Delta", "Epsilon", "Zeta", "Eta", "Theta", "Iota", "Kappa", "Lambda",
          "Mu", "Nu", "Xi", "Omicron", "Pi", "Rho", "Sigma"},
         {"alpha"}},
        {{}, {"", "x", ""}},
    };
    // Both lists get the same texts and numbers. In the second case Same, placed with 0, must stay
    // ahead of same and SAME, waiting with 2 and 3; in the first, A with 1 comes before a with 2.
    for (const auto &c : cases) {
        platform::SortedList firstRead, wholeRead;
        int data = 0;
        for (const char *text : c.placed) {
            firstRead.AddItem(text, data);
            wholeRead.AddItem(text, data++);
        }
        // Reading the list puts the items added so far in order.
        firstRead.FindString(QString());
        wholeRead.FindString(QString());
        for (const char *text : c.waiting) {
            firstRead.AddItem(text, data);
            wholeRead.AddItem(text, data++);
        }
        wholeRead.FindString(QString());
        const QString label =
            QStringLiteral("%1 placed, %2 waiting").arg(c.placed.size()).arg(c.waiting.size());
        // This has to be the first read of firstRead since the waiting items were added; any
        // earlier read could put them in order and the case would no longer be tested. The loop
        // after it checks that reading one item alone did not disturb the rest.
        EXPECT_EQ(firstRead.ItemData(0), wholeRead.ItemData(0)) << label.toStdString();
        EXPECT_EQ(firstRead.List(0), wholeRead.List(0)) << label.toStdString();
        for (int k = 0; k < wholeRead.ListCount(); ++k)
            EXPECT_EQ(firstRead.ItemData(k), wholeRead.ItemData(k)) << label.toStdString() << " at " << k;
    }
}

TEST(SortedList, AViewIsToldOfEveryChange)
{
    platform::SortedList list;
    for (const char *text : {"Darwin", "Alice Springs", "Katherine"})
        list.AddItem(text, 800);
    // The tester aborts the run if the model breaks the rules for item models. It and the counters
    // are attached after the first three items, so only later changes count: two additions, one
    // given its data afterwards and one in AddItem.
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    int inserted = 0, changed = 0;
    QObject::connect(&list, &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
    QObject::connect(&list, &QAbstractItemModel::dataChanged, [&] { ++changed; });
    list.AddItem("Bynoe");
    list.SetItemData(list.NewIndex(), 822);
    list.AddItem("Tiwi", 810);
    EXPECT_EQ(inserted, 2);
    EXPECT_EQ(changed, 2);
    EXPECT_EQ(list.List(0), "Alice Springs");
    EXPECT_EQ(list.List(1), "Bynoe");
    EXPECT_EQ(list.ItemData(1), 822);
    EXPECT_EQ(list.List(4), "Tiwi");
    EXPECT_EQ(list.ItemData(4), 810);
    list.Clear();
    EXPECT_EQ(list.ListCount(), 0);
    // The empty text finds index 0 in a list with items, but nothing in an empty one.
    EXPECT_EQ(list.FindString(""), -1);
}

} // namespace
