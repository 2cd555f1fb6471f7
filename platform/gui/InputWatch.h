#pragma once

#include "platform/gui/KeysTaken.h"

// The program's watch over the input that the platform hands to its windows, kept from the start
// for every window of the program: whether the clerk's own input is being handled; the keys typed,
// counted, and the keys handed to a box that takes them; and the keys that the program reads for a
// window that has closed since they were typed, which go on to where they would have gone had the
// program read them at once.
namespace platform {

// Installs the watch, once for the program's whole life.
void InstallInputWatch();

// Hands the keys pressed that wait to be given on (read for a window that has closed since, and
// the input read after them) to taker, in the order typed, and lets the rest of that input go, as
// a box that comes up now takes the keys already read.
void TakeWaitingKeys(const KeyTaker &taker);

// How long, at most, the keys read for a window that has closed since wait for a window of the
// program to have the focus, after which they are told as not stored. Returns the wait it
// replaced.
int SetWaitForTheFocus(int milliseconds);

} // namespace platform
