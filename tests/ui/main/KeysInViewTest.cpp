// Every postcode typed into the main window and Enter is stored or told: a postcode of fewer than
// four digits is told and then replaced by the next, the keys never reach a control below the
// compact window's bottom edge, and the menu bar, holding the keys after Alt alone, gives a
// typed postcode back to the box it was typed for.
#include "QtPrinters.h"
#include "RealInputFixture.h"
#include "Waiting.h"

#include "store/SurveyStore.h"

#include <QMenuBar>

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

    // Whether the control with the focus lies within what the window shows of its controls.
    bool FocusInView() const
    {
        const QWidget *focus = QApplication::focusWidget();
        if (!focus || focus->window() != entry)
            return false;
        const QRect shown = entry->client()->rect();
        const QRect at(focus->mapTo(entry->client(), QPoint(0, 0)), focus->size());
        return shown.contains(at);
    }

    std::string FocusName() const
    {
        const QWidget *focus = QApplication::focusWidget();
        return focus ? focus->objectName().toStdString() + " (" + focus->metaObject()->className() + ")"
                     : "none";
    }

    void Backtab() { Press(Qt::Key_Backtab, Qt::ShiftModifier); }
    void ClickAnalyse() { input::Click(entry->menuBar(), entry->Analyse); }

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

// In the compact window the keys reach only what the clerk sees: Tab and Shift+Tab pass by the
// controls below the bottom edge, and "Roll Up" takes the focus back from them into the postcode
// box. A postcode typed then, and Enter, is stored, or told where the keys went to the suburb box.
TEST_F(KeysInView, InTheCompactWindowAPostcodeTypedIsStoredOrTold)
{
    const struct
    {
        const char *how;
        std::function<void()> before;
        // Empty: 3000 is stored; otherwise the message that tells it.
        const char *told;
    } cases[] = {
        {"Tab 4 times",
         [&] {
             for (int i = 0; i < 4; ++i)
                 Press(Qt::Key_Tab);
         },
         ""},
        {"Tab 5 times",
         [&] {
             for (int i = 0; i < 5; ++i)
                 Press(Qt::Key_Tab);
         },
         "Check the dropdown list for the town of 3000"},
        {"Tab 6 times",
         [&] {
             for (int i = 0; i < 6; ++i)
                 Press(Qt::Key_Tab);
         },
         ""},
        {"Shift+Tab", [&] { Backtab(); }, ""},
        {"a date picker, then Roll Up",
         [&] {
             ClickAnalyse();
             ASSERT_EQ(entry->Analyse->text(), "Roll Up");
             Click(entry->From_Date, QPoint(20, entry->From_Date->height() / 2));
             ASSERT_TRUE(entry->From_Date->hasFocus());
             ClickAnalyse();
             ASSERT_EQ(entry->Analyse->text(), "Analyse This!");
         },
         ""},
        // The menu bar holds the keys while it runs the command, and gives them back after.
        {"a date picker, then Roll Up from the keyboard",
         [&] {
             ClickAnalyse();
             ASSERT_EQ(entry->Analyse->text(), "Roll Up");
             Click(entry->From_Date, QPoint(20, entry->From_Date->height() / 2));
             ASSERT_TRUE(entry->From_Date->hasFocus());
             Press(Qt::Key_Alt);
             ASSERT_TRUE(entry->menuBar()->hasFocus());
             Press(Qt::Key_Right);
             Press(Qt::Key_Return);
             ASSERT_EQ(entry->Analyse->text(), "Analyse This!");
         },
         ""},
    };
    // One entry, so that "Analyse This!" grows the window.
    Type("0800");
    Press(Qt::Key_Return);
    std::vector<int> stored{800};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        ResetEntryForm();
        messages.clear();
        stores = 0;
        ASSERT_NO_FATAL_FAILURE(c.before());
        EXPECT_TRUE(FocusInView()) << "the focus is on " << FocusName();
        Type("3000");
        Press(Qt::Key_Return);
        if (*c.told) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].text, c.told);
            EXPECT_EQ(stores, 0);
            continue;
        }
        EXPECT_EQ(messages.size(), 0u);
        EXPECT_EQ(stores, 1);
        stored.push_back(3000);
    }
    EXPECT_EQ(StoredCodes(), stored);
}

// Shift+Tab then Space in the compact window presses the Enter button, the last control in view,
// never the analysis button below the edge.
TEST_F(KeysInView, ShiftTabThenSpaceInTheCompactWindowStartsNoAnalysis)
{
    Backtab();
    ASSERT_FALSE(entry->AnalyseSales->hasFocus()) << "Space would start an analysis out of sight";
    EXPECT_TRUE(entry->cmdEnter->hasFocus()) << "the focus is on " << FocusName();
    Press(Qt::Key_Space);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "No such postcode in Australia!");
    EXPECT_EQ(entry->Label3->text(), "");
}

// Grown, the window keeps its Tab order through the analysis panel, and the panel's controls take
// the focus again after "Roll Up" and "Analyse This!".
TEST_F(KeysInView, GrownAgainThePanelTakesTheFocus)
{
    Type("0800");
    Press(Qt::Key_Return);
    ClickAnalyse();
    ClickAnalyse();
    ClickAnalyse();
    ASSERT_EQ(entry->Analyse->text(), "Roll Up");
    Backtab();
    EXPECT_TRUE(entry->AnalyseSales->hasFocus()) << "the focus is on " << FocusName();
    Click(entry->To_Date, QPoint(20, entry->To_Date->height() / 2));
    EXPECT_TRUE(entry->To_Date->hasFocus()) << "the focus is on " << FocusName();
}

// Alt alone hands the keys to the menu bar. A postcode typed then goes back to the postcode box,
// and its Enter stores it; the menu bar's own keys still run its commands.
TEST_F(KeysInView, APostcodeTypedAfterAltAloneIsStored)
{
    Press(Qt::Key_Alt);
    ASSERT_TRUE(entry->menuBar()->hasFocus()) << "Alt alone did not hand the keys to the menu bar";
    Type("3000");
    EXPECT_TRUE(entry->Code_Text->hasFocus()) << "the focus is on " << FocusName();
    EXPECT_EQ(entry->Code_Text->text(), "3000");
    Press(Qt::Key_Return);
    EXPECT_EQ(messages.size(), 0u);
    EXPECT_EQ(stores, 1);

    // Alt, then Enter: "Add to Database", the first command, with the postcode box empty.
    Press(Qt::Key_Alt);
    ASSERT_TRUE(entry->menuBar()->hasFocus());
    Press(Qt::Key_Return);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "No such postcode in Australia!");
    EXPECT_EQ(StoredCodes(), std::vector<int>{3000});
}

} // namespace
