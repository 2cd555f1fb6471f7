#include "ScopedSetting.h"
#include "Waiting.h"
#include "WindowInput.h"
#include "platform/gui/FocusReplay.h"
#include "platform/gui/InputWatch.h"

#include <QAbstractEventDispatcher>
#include <QDialog>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>

#include <qpa/qwindowsysteminterface.h>

#include <xcb/xcb.h>

#include <ostream>
#include <vector>

namespace {

using ScopedFocusServer = ScopedSetting<platform::FocusServer, &platform::SetFocusServer>;

// Which window the X server says has the focus once the box has closed.
enum class ServerSays {
    TheClerksWindow,
    // A window of another program, the focus having moved on since the desktop gave it.
    AnotherProgramsWindow,
    NoWindow,
};

struct FocusGiven
{
    const char *name;
    // How the desktop gave the clerk's window the focus while the box was up: as the focus given,
    // or as a grab (the window manager's Alt+Tab) took it or gave it back.
    xcb_notify_mode_t mode;
    ServerSays server;
    // Whether the focus is given back to the clerk's window once the box has closed.
    bool givenBack;
};

void PrintTo(const FocusGiven &c, std::ostream *os)
{
    *os << c.name;
}

class FocusRefusedWhileABoxIsUp : public ::testing::TestWithParam<FocusGiven>
{};

// The desktop gives the focus to the clerk's window while a box keeps it from input (the clerk
// clicked it), and the platform refuses it. Once the box has closed, the focus goes back to that
// window only where the X server says it has it then, and only where the desktop gave it as the
// focus given, not as a grab took it or gave it back.
TEST_P(FocusRefusedWhileABoxIsUp, IsGivenBackOnlyWhereTheServerSaysTheWindowHasIt)
{
    const FocusGiven &c = GetParam();
    platform::InstallInputWatch();
    QWidget counter;
    ASSERT_NO_FATAL_FAILURE(input::ShowActive(&counter));
    const auto window = static_cast<xcb_window_t>(counter.winId());
    std::vector<xcb_window_t> givenBack;
    const ScopedFocusServer server(platform::FocusServer{[&]() -> xcb_window_t {
                                                             switch (c.server) {
                                                             case ServerSays::TheClerksWindow:
                                                                 return window;
                                                             case ServerSays::AnotherProgramsWindow:
                                                                 return 0x3a00007;
                                                             case ServerSays::NoWindow:
                                                                 break;
                                                             }
                                                             return XCB_WINDOW_NONE;
                                                         },
                                                         [&](xcb_window_t to) { givenBack.push_back(to); }});
    QDialog box(&counter);
    box.setWindowModality(Qt::ApplicationModal);
    ASSERT_NO_FATAL_FAILURE(input::ShowActive(&box));
    // The desktop's word, as the platform of an X11 desktop hands it to the program's native event
    // filters before it refuses it.
    xcb_focus_in_event_t focus{};
    focus.response_type = XCB_FOCUS_IN;
    focus.detail = XCB_NOTIFY_DETAIL_NONLINEAR;
    focus.event = window;
    focus.mode = static_cast<uint8_t>(c.mode);
    qintptr result = 0;
    QAbstractEventDispatcher::instance()->filterNativeEvent("xcb_generic_event_t", &focus, &result);
    // The platform refused it: no window of the program has the focus as the box closes.
    QWindowSystemInterface::handleWindowActivated<QWindowSystemInterface::SynchronousDelivery>(nullptr);
    box.close();
    // What the box's close set going has run once a call posted after it has.
    bool settled = false;
    QTimer::singleShot(0, &counter, [&settled] { settled = true; });
    ASSERT_WAIT(settled);
    EXPECT_EQ(givenBack, c.givenBack ? std::vector<xcb_window_t>{window} : std::vector<xcb_window_t>{});
}

INSTANTIATE_TEST_SUITE_P(
    Focus, FocusRefusedWhileABoxIsUp,
    ::testing::Values(
        FocusGiven{"TheServerSaysTheWindowHasIt", XCB_NOTIFY_MODE_NORMAL, ServerSays::TheClerksWindow, true},
        FocusGiven{"TheServerSaysAnotherProgramsWindowHasIt", XCB_NOTIFY_MODE_NORMAL,
                   ServerSays::AnotherProgramsWindow, false},
        FocusGiven{"TheServerSaysNoWindowHasIt", XCB_NOTIFY_MODE_NORMAL, ServerSays::NoWindow, false},
        FocusGiven{"GivenBackAsAGrabEnds", XCB_NOTIFY_MODE_UNGRAB, ServerSays::TheClerksWindow, false},
        FocusGiven{"GivenAsAGrabBegins", XCB_NOTIFY_MODE_GRAB, ServerSays::TheClerksWindow, false},
        FocusGiven{"GivenWhileAGrabLasts", XCB_NOTIFY_MODE_WHILE_GRABBED, ServerSays::TheClerksWindow,
                   false}));

} // namespace
