#include "EntryFixture.h"

#include "QtPrinters.h"

#include <QAbstractItemView>

namespace {

class SuburbSearch : public EntryFixture
{
protected:
    // The suburb list of the given rows (the whole town table without), and the window shown
    // and active, so that the keys typed reach the focus widget.
    void Start(const std::vector<TownRow> *towns)
    {
        if (towns)
            UseTowns(*towns);
        ASSERT_NO_FATAL_FAILURE(ShowActive());
    }

    // Types a text into the emptied suburb box; returns what the postcode box then holds.
    QString Typed(const char *text)
    {
        entry->TownList->SetText(QString());
        ClickSuburbBox();
        Type(QString::fromUtf8(text));
        return entry->Code_Text->text();
    }
};

const std::vector<TownRow> FixtureTowns = {
    {841, "Darwin River,\u00A0NT"}, {999, "Darwin River Dam,\u00A0NT"}, {800, "Darwin,\u00A0NT"},
    {801, "Darwin,\u00A0NT"},       {2480, "Richmond Hill,\u00A0NSW"},  {4000, "Richmond Hill,\u00A0QLD"},
    {3409, "Arapiles,\u00A0VIC"},   {3377, "Ararat,\u00A0VIC"},         {4309, "Aratula,\u00A0QLD"},
    {4310, "Aratula,\u00A0QLD"},    {3465, "Avoca,\u00A0VIC"},          {5555, "Barat,\u00A0SA"},
    {2600, "O'connor,\u00A0ACT"},   {4700, "Mount Morgan,\u00A0QLD"},
};

TEST_F(SuburbSearch, FindsThePostcodeOfTheShortestItemInTheRun)
{
    Start(&FixtureTowns);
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
        // The shortest item is met by the forward scan and has an equally short one after it.
        {"darwin", "0800", "Darwin"},
        // The backward scan finds a shorter item; an item beyond a gap is never looked at.
        {"arat", "3377", "Arat"},
        // Only the name part is put in proper case.
        {"O'CONNOR", "2600", "O'connor"},
        {"mount MORGAN", "4700", "Mount Morgan"},
        // Nothing begins with the text.
        {"ungle", "", "Ungle"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Typed(c.typed), c.postcode) << c.typed;
        EXPECT_EQ(entry->TownList->Text(), c.text) << c.typed;
        EXPECT_EQ(TownListBusy, 0);
    }
}

TEST_F(SuburbSearch, SpaceAfterTheCommaBecomesTheNoBreakSpace)
{
    Start(&FixtureTowns);
    EXPECT_EQ(Typed("darwin river, nt"), "0841");
    EXPECT_EQ(entry->TownList->Text(), QStringLiteral("Darwin River,\u00A0nt"));
    // An ordinary space after the comma matches nothing.
    entry->TownList->SetText(QStringLiteral("Darwin River, NT"));
    EXPECT_EQ(entry->Code_Text->text(), "");
}

TEST_F(SuburbSearch, CaretStaysWhereTheEditLeftIt)
{
    Start(&FixtureTowns);
    Typed("darwin");
    Press(Qt::Key_Home);
    Press(Qt::Key_Right);
    Press(Qt::Key_Right);
    Type("x");
    EXPECT_EQ(entry->TownList->Text(), "Daxrwin");
    EXPECT_EQ(entry->TownList->lineEdit()->cursorPosition(), 3);
    // A capital typed inside the name is undone at once.
    Press(Qt::Key_End);
    Type("Q");
    EXPECT_EQ(entry->TownList->Text(), "Daxrwinq");
}

TEST_F(SuburbSearch, EmptiedSuburbBoxEmptiesThePostcodeBox)
{
    Start(&FixtureTowns);
    EXPECT_EQ(Typed("avoca"), "3465");
    Press(Qt::Key_A, Qt::ControlModifier);
    Press(Qt::Key_Delete);
    EXPECT_EQ(entry->TownList->Text(), "");
    EXPECT_EQ(entry->Code_Text->text(), "");
}

TEST_F(SuburbSearch, PickingAnItemGivesItsOwnPostcode)
{
    Start(&FixtureTowns);
    // The list holds Darwin under 0800 and then under 0801; the typed text gives the first.
    EXPECT_EQ(Typed("darwin,"), "0800");
    ClickSuburbArrow();
    QAbstractItemView *list = entry->TownList->view();
    ASSERT_TRUE(list->isVisible());
    EXPECT_EQ(entry->TownList->Items().ItemData(list->currentIndex().row()), 800);
    // The one under 0801, picked with the keys in the open list.
    Press(Qt::Key_Down);
    Press(Qt::Key_Return);
    // The Enter that picked is not Enter typed in the suburb box: nothing is stored yet.
    EXPECT_EQ(entry->TownList->Text(), QStringLiteral("Darwin,\u00A0NT"));
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(entry->Code_Text->text(), "0801");
    EXPECT_FALSE(HasSurveyEntries());
    // The next Enter stores the picked postcode.
    Press(Qt::Key_Return);
    EXPECT_TRUE(entry->Code_Text->text().isEmpty());
    EXPECT_TRUE(HasSurveyEntries());

    // No item picked: nothing changes.
    entry->TownList->setCurrentIndex(-1);
    entry->Code_Text->setText("1234");
    entry->TownList_Click();
    EXPECT_EQ(entry->Code_Text->text(), "1234");
}

TEST_F(SuburbSearch, PostcodeBoxWritesDoNotSearch)
{
    Start(&FixtureTowns);
    Type("0999");
    // The town shown is not searched, so the postcode stays the typed one and not the
    // postcode of a shorter item.
    EXPECT_EQ(entry->TownList->Text(), QStringLiteral("Darwin River Dam,\u00A0NT"));
    EXPECT_EQ(entry->Code_Text->text(), "0999");
}

// The examples over the whole town table.
TEST_F(SuburbSearch, WholeTableExamples)
{
    Start(nullptr);
    ASSERT_EQ(TownListItems().ListCount(), 16922);
    const struct
    {
        const char *typed;
        const char *postcode;
    } cases[] = {
        {"kensington", "4670"},
        {"darwin river", "0841"},
        {"arat", "3377"},
        {"richmond hill", "2480"},
        // Darwin is listed under 0800 and then under 0801.
        {"darwin", "0800"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Typed(c.typed), c.postcode) << c.typed;
}

} // namespace
