#include "AnalysisFixture.h"
#include "QtPrinters.h"
#include "WindowInput.h"

#include <QMenuBar>

#include <stdexcept>

namespace {

// Failures of the store, met through the clerk's own keys and clicks: each is handled where it
// happens, says what was not done, and leaves the window as promised.
class HandlerFailure : public AnalysisFixture
{
protected:
    // The postcode 0800 typed into the postcode box, which shows its town.
    void TypeDarwin()
    {
        entry->Code_Text->setFocus();
        input::Type(entry, QStringLiteral("0800"));
        ASSERT_EQ(entry->Code_Text->text(), "0800");
        ASSERT_FALSE(entry->TownList->Text().isEmpty());
    }

    std::vector<int> StoredCodes()
    {
        std::vector<int> codes;
        for (const auto &[date, code] : SurveyRows())
            codes.push_back(code.toInt());
        return codes;
    }
};

TEST_F(HandlerFailure, AStoreThatFailsInAnyWaySaysSoAndKeepsBothBoxes)
{
    enum Route { EnterKey, EnterButton, AddCommand };
    const struct
    {
        const char *name;
        Route route;
        std::function<QDateTime()> clock;
        const char *why;
    } cases[] = {
        {"a standard failure, by the Enter key", EnterKey,
         []() -> QDateTime { throw std::runtime_error("The clock cannot be read."); },
         "The clock cannot be read."},
        {"a failure of no standard type, by the Enter button", EnterButton, []() -> QDateTime { throw 42; },
         "An unexpected failure occurred."},
        {"a standard failure, by the menu command", AddCommand,
         []() -> QDateTime { throw std::runtime_error("The clock cannot be read."); },
         "The clock cannot be read."},
    };
    input::ShowActive(entry);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        platform::SetClock([this] { return clock; });
        ResetEntryForm();
        TypeDarwin();
        const QString town = entry->TownList->Text();
        platform::SetClock(c.clock);
        switch (c.route) {
        case EnterKey:
            input::Key(entry, Qt::Key_Return);
            break;
        case EnterButton:
            input::Click(entry->cmdEnter);
            break;
        case AddCommand:
            input::Click(entry->menuBar(), entry->Add);
            break;
        }
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].title, "Entry Not Saved");
        EXPECT_EQ(messages[0].icon, platform::vbExclamation);
        EXPECT_EQ(messages[0].text, QStringLiteral("The postcode 0800 was not saved.\n\n") + c.why);
        EXPECT_EQ(entry->Code_Text->text(), "0800");
        EXPECT_EQ(entry->TownList->Text(), town);
    }
    platform::SetClock([this] { return clock; });
    // The store works again once the failure is gone, and nothing was stored before.
    entry->Code_Text->setFocus();
    input::Key(entry, Qt::Key_Return);
    EXPECT_TRUE(entry->Code_Text->text().isEmpty());
    EXPECT_EQ(StoredCodes(), std::vector<int>{800});
}

} // namespace
