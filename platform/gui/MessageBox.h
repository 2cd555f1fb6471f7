#pragma once

#include <chrono>

namespace platform {

// Installs the message box of the windowing platform, with its handling of the keys typed while
// a box that must be read comes up.
void InstallMessageBox();

// Tells the clerk that the keys typed while the program was held up, for a window that closed
// before the program read them, went to no window, none taking the focus since: a box of the
// program's own, which takes those keys as the keys already read as it comes up.
void TellKeysNotTaken();

// The clock by which a box that must be read counts the pause in the keyboard that it waits for:
// the system's, with a timer of the program's, unless another is set. A clock set moves on only
// as its holder moves it on, who tells the boxes up each time (TypingPauseClockMoved): a box then
// takes answers once that clock has passed the pause since the last key, however busy or slow the
// machine is. Returns the clock set before (nullptr: the system's). A box goes by the clock set
// as its pause begins.
using TypingPauseClock = std::chrono::steady_clock::time_point (*)();
TypingPauseClock SetTypingPauseClock(TypingPauseClock now);
// Ends the pause of every box up that the clock set has passed it by.
void TypingPauseClockMoved();

} // namespace platform
