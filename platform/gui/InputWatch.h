#pragma once

#include <QEvent>

#include <functional>

// The program's watch over the input that the platform hands to its windows, kept from the start
// for every window of the program: one filter that hands each event, as the platform reads it, to
// the rooms that look after it, always in the same order and each at most once.
//
// An event of the X11 protocol, as the platform reads it and before it handles it (the platform
// calls its native filters first, with the event as the X server sent it):
//   a. FocusReplay: a window's gain or loss of the focus (NoteFocus);
//   b. KeysForWindowsGone: a key for a window done away with names one there instead
//      (AimAtAWindowThere);
//   c. EntryEndingClicks: the release of a button, of the core protocol or of XInput, on a window
//      a box keeps from input (NoteClickOnAWindowKeptFromInput).
// An event that the platform hands to any object of the program:
//   1. ClerksInput: an event that the event loop hands over on its own begins a handling, the
//      clerk's or not (BeginsAHandling, Begin). Only the events handed to a window go on.
//   2. FocusReplay, then InputReadLate: a window that a box kept from input takes it again; the
//      focus refused meanwhile is given back (NoteWindowTakesInputAgain), and the input that waits
//      looks again for a window to take it (LookAgainForAWindowToTakeInput).
//   3. InputReadLate: the clerk's input from the window system is told from the input that the
//      program gives on late, which passes steps 4 and 5 (GivingOnHere).
//   4. KeysTaken: while a box takes the keys, the clerk's input goes to it and not to its window
//      (KeysAreTaken; the hand-over is step 6).
//   5. InputReadLate: the clerk's input that must wait to go on waits, and goes no further
//      (KeptToGoOnLate).
//   6. TypedKeys: a key press that goes on, to its window or to the box that takes it, is counted
//      once (CountTyped); then the box that takes the keys is given the key (GiveTheKeyTaken) or,
//      in EntryEndingClicks, the click (NoteClickWhileKeysAreTaken), and the input goes no further.
//
// Each room keeps its state for the life of the process, as the program has one event loop and
// one watch: the tests set it through the rooms' own setters (SetFocusServer, SetWaitForTheFocus,
// SetInputRoomsSeen), each for a scope, and put back what was there.
namespace platform {

// Installs the watch, once for the program's whole life.
void InstallInputWatch();

// The rooms of the watch, as an event reaches them.
enum class InputRoom {
    ClerksInput,
    FocusReplay,
    KeysForWindowsGone,
    EntryEndingClicks,
    KeysTaken,
    InputReadLate,
    TypedKeys,
};

// For a test: each room that an event reaches, with the type of the event (QEvent::None for one
// of the X11 protocol), told as it reaches it. Returns the one it replaced.
using InputRoomsSeen = std::function<void(InputRoom room, QEvent::Type event)>;
InputRoomsSeen SetInputRoomsSeen(InputRoomsSeen seen);

} // namespace platform
