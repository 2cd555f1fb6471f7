#include "QueuedInput.h"
#include "RealInputFixture.h"
#include "ScopedSetting.h"
#include "Waiting.h"

#include <QTimer>

namespace {

// The clerk types faster than the scans run: every key and click that arrives during a scan
// waits in the platform's queue and is handled, in order, after it.
TEST_F(RealInput, KeysAndClicksDuringTheScansAreHandledInOrderAfterThem)
{
    // Pending events run at every item, so that the typist's timer types during the scans.
    const ScopedPendingEventsInterval everyPass(0);
    ClickSuburbBox();
    int duringScans = 0;
    const auto typeAtFullSpeed = [&](const QByteArray &keys, std::function<void()> then) {
        // The window's own, so that a test ended early by a failed wait leaves no typist.
        auto *typist = new QTimer(entry);
        int next = 0;
        typist->setInterval(0);
        QObject::connect(typist, &QTimer::timeout, [&, typist, keys, then, next]() mutable {
            if (next == keys.size()) {
                if (then)
                    then();
                typist->stop();
                typist->deleteLater();
                return;
            }
            if (TownListBusy)
                ++duringScans;
            QueueKeyClick(Window(), keys[next++]);
        });
        typist->start();
    };

    typeAtFullSpeed("kensington", nullptr);
    ASSERT_WAIT(entry->TownList->Text() == "Kensington");
    ASSERT_WAIT(entry->Code_Text->text() == "4670");
    EXPECT_EQ(entry->TownList->Text(), "Kensington");
    EXPECT_GT(duringScans, 0);

    // A click on the Enter button right after the last key stores the postcode of the whole
    // name, not of the part typed when the click arrived.
    ClearSuburbBox();
    duringScans = 0;
    typeAtFullSpeed("darwin river", [&] { QueueMouseClick(Window(), PointOf(entry->cmdEnter)); });
    ASSERT_WAIT(HasSurveyEntries());
    ASSERT_WAIT(entry->Code_Text->text().isEmpty());
    EXPECT_GT(duringScans, 0);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(StoredCodes(), (std::vector<int>{841}));
}

} // namespace
