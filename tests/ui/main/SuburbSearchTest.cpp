#include "EntryFixture.h"

namespace {

using SuburbSearch = EntryFixture;

const std::vector<TownRow> FixtureTowns = {
    {841, "Darwin River,\u00A0NT"},     {999, "Darwin River Dam,\u00A0NT"}, {800, "Darwin,\u00A0NT"},
    {801, "Darwin,\u00A0NT"},           {2480, "Richmond Hill,\u00A0NSW"},  {4000, "Richmond Hill,\u00A0QLD"},
    {3409, "Arapiles,\u00A0VIC"},       {3377, "Ararat,\u00A0VIC"},         {4309, "Aratula,\u00A0QLD"},
    {4310, "Aratula,\u00A0QLD"},        {3465, "Avoca,\u00A0VIC"},          {5555, "Barat,\u00A0SA"},
    {2600, "O'connor,\u00A0ACT"},       {4700, "Mount Morgan,\u00A0QLD"},
};

QString Typed(SuburbSearch *, Entry *entry, const char *text)
{
    entry->TownList->SetText(QString());
    QTest::keyClicks(entry->TownList->lineEdit(), QString::fromUtf8(text));
    return entry->Code_Text->text();
}

TEST_F(SuburbSearch, FindsThePostcodeOfTheShortestItemInTheRun)
{
    UseTowns(FixtureTowns);
    const struct
    {
        const char *typed;
        const char *postcode;
        const char *text;
    } cases[] = {
        // A shorter item after the first one found wins.
        {"darwin river", "0841", "Darwin River"},
        // Equally short: the first met wins, the one the list holds first.
        {"richmond hill", "2480", "Richmond Hill"},
        {"darwin,", "0800", "Darwin,"},
        // The backward scan finds a shorter item; an item beyond a gap is never looked at.
        {"arat", "3377", "Arat"},
        // Only the name part is put in proper case.
        {"O'CONNOR", "2600", "O'connor"},
        {"mount MORGAN", "4700", "Mount Morgan"},
        // Nothing begins with the text.
        {"ungle", "", "Ungle"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Typed(this, entry, c.typed), c.postcode) << c.typed;
        EXPECT_EQ(entry->TownList->Text(), c.text) << c.typed;
        EXPECT_EQ(TownListBusy, 0);
    }
}

TEST_F(SuburbSearch, SpaceAfterTheCommaBecomesTheNoBreakSpace)
{
    UseTowns(FixtureTowns);
    EXPECT_EQ(Typed(this, entry, "darwin river, nt"), "0841");
    EXPECT_EQ(entry->TownList->Text(), QStringLiteral("Darwin River,\u00A0nt"));
    // An ordinary space after the comma matches nothing.
    entry->TownList->SetText(QStringLiteral("Darwin River, NT"));
    EXPECT_EQ(entry->Code_Text->text(), "");
}

TEST_F(SuburbSearch, CaretStaysWhereTheEditLeftIt)
{
    UseTowns(FixtureTowns);
    Typed(this, entry, "darwin");
    entry->TownList->lineEdit()->setCursorPosition(2);
    QTest::keyClick(entry->TownList->lineEdit(), Qt::Key_X);
    EXPECT_EQ(entry->TownList->Text(), "Daxrwin");
    EXPECT_EQ(entry->TownList->lineEdit()->cursorPosition(), 3);
    // A capital typed inside the name is undone at once.
    entry->TownList->lineEdit()->setCursorPosition(7);
    QTest::keyClick(entry->TownList->lineEdit(), Qt::Key_Q, Qt::ShiftModifier);
    EXPECT_EQ(entry->TownList->Text(), "Daxrwinq");
}

TEST_F(SuburbSearch, EmptiedSuburbBoxEmptiesThePostcodeBox)
{
    UseTowns(FixtureTowns);
    EXPECT_EQ(Typed(this, entry, "avoca"), "3465");
    entry->TownList->lineEdit()->selectAll();
    QTest::keyClick(entry->TownList->lineEdit(), Qt::Key_Delete);
    EXPECT_EQ(entry->TownList->Text(), "");
    EXPECT_EQ(entry->Code_Text->text(), "");
}

TEST_F(SuburbSearch, PickingAnItemGivesItsOwnPostcode)
{
    UseTowns(FixtureTowns);
    entry->show();
    const int darwin801 = [&] {
        for (int i = 0; i < entry->TownList->count(); ++i)
            if (entry->TownList->Items().ItemData(i) == 801)
                return i;
        return -1;
    }();
    ASSERT_GE(darwin801, 0);
    entry->TownList->setCurrentIndex(darwin801);
    emit entry->TownList->activated(darwin801);
    EXPECT_EQ(entry->Code_Text->text(), "0801");

    // No item picked: nothing changes.
    entry->TownList->setCurrentIndex(-1);
    entry->Code_Text->setText("1234");
    entry->TownList_Click();
    EXPECT_EQ(entry->Code_Text->text(), "1234");
}

TEST_F(SuburbSearch, PostcodeBoxWritesDoNotSearch)
{
    UseTowns(FixtureTowns);
    QTest::keyClicks(entry->Code_Text, "0999");
    // The town shown is not searched, so the postcode stays the typed one and not the
    // postcode of a shorter item.
    EXPECT_EQ(entry->TownList->Text(), QStringLiteral("Darwin River Dam,\u00A0NT"));
    EXPECT_EQ(entry->Code_Text->text(), "0999");
}

// The examples over the whole town table.
TEST_F(SuburbSearch, WholeTableExamples)
{
    if (TownListItems().ListCount() < 16922)
        GTEST_SKIP() << "the town table holds only " << TownListItems().ListCount() << " of 16,922 rows";
    const struct
    {
        const char *typed;
        const char *postcode;
    } cases[] = {
        {"kensington", "4670"}, {"darwin river", "0841"}, {"arat", "3377"}, {"richmond hill", "2480"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Typed(this, entry, c.typed), c.postcode) << c.typed;
}

} // namespace
