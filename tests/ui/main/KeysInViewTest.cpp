// Every postcode typed into the main window and Enter is stored or told: a postcode of fewer than
// four digits is told and then replaced by the next.
#include "QtPrinters.h"
#include "RealInputFixture.h"
#include "Waiting.h"

#include "store/SurveyStore.h"

#include <functional>
#include <string>
#include <vector>

namespace {

class KeysInView : public RealInput
{
protected:
    void SetUp() override
    {
        RealInput::SetUp();
        if (HasFatalFailure())
            return;
        // Every entry stored is counted as the store empties the boxes.
        const std::function<void()> reset = EntryStored;
        EntryStored = [this, reset] {
            ++stores;
            reset();
        };
    }

    int stores = 0;
};

// Enter with fewer than four digits in the postcode box does what the Enter button does: it tells
// the clerk, and the digits stay selected, so that the next customer's postcode replaces them and
// is stored whole, not cut to the four digits that the box takes.
TEST_F(KeysInView, AShortPostcodeIsToldAndReplacedByTheNext)
{
    const struct
    {
        const char *shortPostcode;
        const char *next;
    } cases[] = {{"300", "2000"}, {"20", "4000"}, {"305", "3121"}, {"2", "6000"}, {"", "3000"}};
    std::vector<int> stored;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("\"") + c.shortPostcode + "\" then " + c.next);
        ResetEntryForm();
        messages.clear();
        stores = 0;
        Type(QString::fromUtf8(c.shortPostcode));
        Press(Qt::Key_Return);
        ASSERT_EQ(messages.size(), 1u) << "Enter with a short postcode told nothing";
        EXPECT_EQ(messages[0].text, "No such postcode in Australia!");
        EXPECT_EQ(messages[0].title, "Incorrect Postcode Entry");
        EXPECT_EQ(stores, 0);
        EXPECT_TRUE(entry->Code_Text->hasFocus());
        EXPECT_EQ(entry->Code_Text->selectedText(), c.shortPostcode);
        Type(QString::fromUtf8(c.next));
        EXPECT_EQ(entry->Code_Text->text(), c.next);
        Press(Qt::Key_Return);
        EXPECT_EQ(messages.size(), 1u);
        EXPECT_EQ(stores, 1);
        stored.push_back(QString::fromUtf8(c.next).toInt());
    }
    EXPECT_EQ(StoredCodes(), stored);
}

} // namespace
