#include "ScopedSetting.h"
#include "WindowInput.h"
#include "platform/gui/EntryEndingClicks.h"
#include "platform/gui/InputWatch.h"
#include "platform/gui/KeysTaken.h"

#include <QAbstractEventDispatcher>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <qpa/qwindowsysteminterface.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

namespace {

using platform::InputRoom;
using ScopedRoomsSeen = ScopedSetting<platform::InputRoomsSeen, &platform::SetInputRoomsSeen>;

struct Reached
{
    InputRoom room;
    QEvent::Type event;

    bool operator==(const Reached &other) const = default;
};

void PrintTo(const Reached &reached, std::ostream *os)
{
    static constexpr const char *names[] = {"ClerksInput",       "FocusReplay", "KeysForWindowsGone",
                                            "EntryEndingClicks", "KeysTaken",   "InputReadLate",
                                            "TypedKeys"};
    *os << names[static_cast<int>(reached.room)] << " (event " << static_cast<int>(reached.event) << ")";
}

// The clerk's window: a text box with the focus.
struct Counter
{
    QLineEdit window;
};

// An event of the X11 protocol, as the platform of an X11 desktop hands it to the program's native
// event filters before it handles it.
template <typename Event>
void FilterNative(Event event)
{
    qintptr result = 0;
    QAbstractEventDispatcher::instance()->filterNativeEvent("xcb_generic_event_t", &event, &result);
}

struct Drive
{
    const char *name;
    // Whether a box takes the keys while the input comes.
    bool keysTaken;
    std::function<void(Counter &)> input;
    // The events the table looks at, and the rooms each reaches, in order.
    std::vector<QEvent::Type> looked;
    std::vector<Reached> reached;
};

void PrintTo(const Drive &drive, std::ostream *os)
{
    *os << drive.name;
}

class InputRooms : public ::testing::TestWithParam<Drive>
{};

// Each event passes the rooms of the input watch in the one order the watch gives, each room at
// most once: the handling it begins first, then the input given on late is told from the clerk's,
// then a box that takes the keys, then the input that waits to go on, and the key counted last.
TEST_P(InputRooms, AreReachedInTheirOrderOnce)
{
    const Drive &drive = GetParam();
    platform::InstallInputWatch();
    Counter counter;
    ASSERT_NO_FATAL_FAILURE(input::ShowActive(&counter.window));
    std::vector<Reached> reached;
    int keysGiven = 0;
    std::optional<platform::KeysTakenBy> taken;
    std::optional<platform::EntriesEndedBy> ended;
    if (drive.keysTaken) {
        taken.emplace([&keysGiven](const QKeyEvent &) { ++keysGiven; });
        ended.emplace([](quint64) {});
    }
    {
        const ScopedRoomsSeen seen([&](InputRoom room, QEvent::Type event) {
            if (std::find(drive.looked.begin(), drive.looked.end(), event) != drive.looked.end())
                reached.push_back({room, event});
        });
        drive.input(counter);
    }
    EXPECT_EQ(reached, drive.reached);
    if (drive.keysTaken) {
        EXPECT_EQ(keysGiven, 1) << "the box that takes the keys was not given the key once";
    }
}

constexpr auto None = QEvent::None;
constexpr auto Override = QEvent::ShortcutOverride;
constexpr auto Press = QEvent::KeyPress;
constexpr auto Release = QEvent::KeyRelease;
constexpr auto MousePress = QEvent::MouseButtonPress;
constexpr auto MouseRelease = QEvent::MouseButtonRelease;
const std::vector<QEvent::Type> KeyEvents{Override, Press, Release};
const std::vector<QEvent::Type> ClickEvents{MousePress, MouseRelease};
const std::vector<QEvent::Type> FocusEvents{None, QEvent::FocusIn, QEvent::FocusOut, QEvent::WindowUnblocked};

void TypeTwo(Counter &counter)
{
    QTest::keyClick(counter.window.windowHandle(), Qt::Key_2);
}

void Click(Counter &counter)
{
    QTest::mouseClick(counter.window.windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
}

// The desktop's word that the window has the focus, then a box over it that keeps it from input,
// closed: the window takes input again.
void FocusGivenThenABox(Counter &counter)
{
    xcb_focus_in_event_t focus{};
    focus.response_type = XCB_FOCUS_IN;
    focus.detail = XCB_NOTIFY_DETAIL_NONLINEAR;
    focus.event = static_cast<xcb_window_t>(counter.window.winId());
    focus.mode = XCB_NOTIFY_MODE_NORMAL;
    FilterNative(focus);
    QDialog box(&counter.window);
    box.setWindowModality(Qt::ApplicationModal);
    box.show();
    box.close();
}

void ProtocolKeyAndClick(Counter &counter)
{
    xcb_key_press_event_t key{};
    key.response_type = XCB_KEY_PRESS;
    key.detail = 11;
    key.event = static_cast<xcb_window_t>(counter.window.winId());
    FilterNative(key);
    xcb_button_release_event_t click{};
    click.response_type = XCB_BUTTON_RELEASE;
    click.detail = XCB_BUTTON_INDEX_1;
    click.event = key.event;
    FilterNative(click);
}

const Drive Drives[] = {
    {"AKeyTyped",
     false,
     TypeTwo,
     KeyEvents,
     {{InputRoom::ClerksInput, Override},
      {InputRoom::InputReadLate, Override},
      {InputRoom::ClerksInput, Press},
      {InputRoom::InputReadLate, Press},
      {InputRoom::TypedKeys, Press},
      {InputRoom::ClerksInput, Release},
      {InputRoom::InputReadLate, Release}}},
    {"AKeyTypedWhileABoxTakesTheKeys",
     true,
     TypeTwo,
     KeyEvents,
     {{InputRoom::ClerksInput, Override},
      {InputRoom::KeysTaken, Override},
      {InputRoom::ClerksInput, Press},
      {InputRoom::KeysTaken, Press},
      {InputRoom::TypedKeys, Press},
      {InputRoom::ClerksInput, Release},
      {InputRoom::KeysTaken, Release}}},
    {"AClick",
     false,
     Click,
     ClickEvents,
     {{InputRoom::ClerksInput, MousePress},
      {InputRoom::InputReadLate, MousePress},
      {InputRoom::ClerksInput, MouseRelease},
      {InputRoom::InputReadLate, MouseRelease}}},
    {"AClickWhileABoxTakesTheKeys",
     true,
     [](Counter &counter) {
         Click(counter);
         // The key that the box is given once.
         TypeTwo(counter);
     },
     ClickEvents,
     {{InputRoom::ClerksInput, MousePress},
      {InputRoom::KeysTaken, MousePress},
      {InputRoom::EntryEndingClicks, MousePress},
      {InputRoom::ClerksInput, MouseRelease},
      {InputRoom::KeysTaken, MouseRelease},
      {InputRoom::EntryEndingClicks, MouseRelease}}},
    {"TheFocusGivenWhileABoxIsUp",
     false,
     FocusGivenThenABox,
     FocusEvents,
     {{InputRoom::FocusReplay, None},
      {InputRoom::FocusReplay, QEvent::WindowUnblocked},
      {InputRoom::InputReadLate, QEvent::WindowUnblocked}}},
    {"AKeyAndAClickOfTheProtocol",
     false,
     ProtocolKeyAndClick,
     {None},
     {{InputRoom::KeysForWindowsGone, None}, {InputRoom::EntryEndingClicks, None}}},
};

INSTANTIATE_TEST_SUITE_P(Watch, InputRooms, ::testing::ValuesIn(Drives));

} // namespace
