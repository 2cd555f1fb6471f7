#pragma once

#include <QtGlobal>

class QKeyEvent;

// The stamps of the keys that the clerk types into any window of the program, which a box that
// must be read goes by: it tells from them whether a key it gets was typed while the clerk was
// still typing.
namespace platform {

// A key that the clerk types as part of an entry: not a modifier alone, nor a command with Ctrl,
// Alt or Meta (copying a box's text, for one).
bool IsTyping(const QKeyEvent &key);

// Counts a key that has reached a window of the program, or that a box takes, where it is a typing
// key: once, as the platform hands it on (the widgets it then goes through see it again).
void CountTyped(const QKeyEvent &key);

// Whether a typing key that has just reached a window was typed less than pause milliseconds after
// the typing key before it, by the window system's clock, whichever window that one went to.
bool TypedWithin(const QKeyEvent &key, int pause);

} // namespace platform
