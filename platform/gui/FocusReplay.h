#pragma once

#include <xcb/xcb.h>

// The focus that the desktop gives a window of the program while a modal box keeps that window
// from input: the platform reads it as it reads every event of the window system read in one go,
// before it hands the program the input read with it, and refuses it for a window the box keeps
// from input. The box may be about to close, answered by a key read in that same go (the program
// held up while the clerk answered the box and clicked the main window); the desktop, which gave
// the focus once, says no more of it, and the program would be left with no window that has the
// focus. That window is kept in mind until the desktop takes the focus from it or gives it to
// another; once it takes input, the desktop's word is given to it again.
namespace platform {

// Given a window's gain or loss of the focus of the X11 protocol as the platform reads it, before
// it handles it.
void NoteFocus(const xcb_focus_in_event_t &focus);

// Where the platform refused the focus that the desktop gave a window, and has none taking input
// since, while that window takes input now: the desktop's word is sent to the window again, as the
// window system sends an event, and the platform reads it as it came.
void GiveBackTheFocusRefused();

} // namespace platform
