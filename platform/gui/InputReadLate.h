#pragma once

#include "platform/gui/KeysTaken.h"

class QEvent;
class QWindow;

// The clerk's input that the program reads for a window that has closed since it was typed, which
// goes on to where it would have gone had the program read it at once.
//
// The program held up for a moment (a slow disk, swapping) reads at once the keys typed meanwhile,
// each for the window that had the focus as it was typed. When an earlier key among them closes
// that window (it answers a box, picks from or leaves the suburb list, leaves the About window),
// the platform still hands the later keys to the window that has gone, where they would be lost
// without a word. They were typed to go on where the focus goes once that key has been handled:
// so they wait, with all the clerk's input read after them, until a window of the program has the
// focus and takes input, and go to it then, each as a key typed there then. A box that comes up
// meanwhile takes them as it takes the keys already read. Should no window of the program take
// the focus, the entries they make are told as not stored.
namespace platform {

// Keeps the clerk's input, as the platform hands it to a window, where it must wait to be given
// on; true when it is kept, and goes no further now.
bool KeptToGoOnLate(QWindow *window, QEvent &event);

// Whether the input that waited is being given on at the depth the program is at: the window
// system's events handed over there come from the handling of that input, not from the clerk.
bool GivingOnHere();

// A window of the program that a modal box kept from input takes input again: the input that
// waits looks again for a window to take it.
void LookAgainForAWindowToTakeInput();

// Hands the keys pressed that wait to be given on (read for a window that has closed since, and
// the input read after them) to taker, in the order typed, and lets the rest of that input go, as
// a box that comes up now takes the keys already read.
void TakeWaitingKeys(const KeyTaker &taker);

// How long, at most, the keys read for a window that has closed since wait for a window of the
// program to have the focus, after which they are told as not stored. Returns the wait it
// replaced.
int SetWaitForTheFocus(int milliseconds);

} // namespace platform
