#pragma once

#include <xcb/xcb.h>

class QKeyEvent;

// The keys that the desktop gave a window of the program that the program has done away with
// since (a box, once answered, or the About window, once left): the platform drops such a key
// before it reaches any window. It goes to a window that is there instead, marked as read for a
// window closed since, and waits there as such a key does.
namespace platform {

// Given a key press or release of the X11 protocol as the platform reads it, before it looks for
// the window the key names: where the program has no window of that number any more, the key is
// made to name a window that is there instead, and is marked.
void AimAtAWindowThere(xcb_key_press_event_t &key);

// Whether a key is one that the platform read for a window that the program had done away with; its
// press and its release are each found once.
bool ReadForAWindowGone(const QKeyEvent &key);

} // namespace platform
