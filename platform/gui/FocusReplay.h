#pragma once

#include <xcb/xcb.h>

#include <functional>

class QWindow;

// The focus that the desktop gives a window of the program while a modal box keeps that window
// from input: the platform reads it as it reads every event of the window system read in one go,
// before it hands the program the input read with it, and refuses it for a window the box keeps
// from input. The box may be about to close, answered by a key read in that same go (the program
// held up while the clerk answered the box and clicked the main window); the desktop, which gave
// the focus once, says no more of it, and the program would be left with no window that has the
// focus. That window is kept in mind until the desktop takes the focus from it or gives it to
// another; once the box has closed, the X server is asked which window has the focus, and only
// where it says that window has it is the desktop's word given to the window again.
namespace platform {

// Given a window's gain or loss of the focus of the X11 protocol as the platform reads it, before
// it handles it. The focus that a grab takes and gives back (the window manager's Alt+Tab) says
// nothing of the focus given, and is passed by.
void NoteFocus(const xcb_focus_in_event_t &focus);

// A window of the program that a modal box kept from input takes input again: where the platform
// refused it the focus, that focus is given back once what is handling the box's close has run.
// Where no window of the program takes input then, and that window does, the X server is asked,
// once, which window has the focus; only where it says that window has it is the desktop's word
// sent to the window again, as the window system sends an event, and the platform reads it as it
// came.
void NoteWindowTakesInputAgain(QWindow *window);

// The X server as the focus given back asks it: the window that has the focus now (none where
// there is no server to ask), and the focus given to a window again.
struct FocusServer
{
    std::function<xcb_window_t()> focused;
    std::function<void(xcb_window_t window)> giveFocusIn;
};

// The server asked from now on; returns the one it replaced.
FocusServer SetFocusServer(FocusServer server);

} // namespace platform
