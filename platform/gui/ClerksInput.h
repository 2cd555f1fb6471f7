#pragma once

#include <QScopedValueRollback>

#include <cstddef>

class QEvent;
class QObject;

// What input is the clerk's, and whether the program is handling the clerk's input now: the
// program's watch over its input begins a handling as the event loop hands each event over.
namespace platform {

// Input from the clerk that a window which a modal box keeps from taking input never gets: keys
// (and the look that a window takes at a key before its press), clicks, the wheel, and the close
// box.
bool IsClerksInput(const QEvent &event);

// What the program is handling at the moment: the clerk's input, which the platform hands to a
// window, or anything else that the event loop hands over on its own (a timer, a socket, a call
// queued, the window system's other events). The program's own handling of either sends further
// events from inside it, which change nothing here.
enum class Handling { ClerksInput, Other };

// How deep the program is in handlings, one inside another: the events that a modal window's event
// loop, or a run of pending events that the program lets run inside a handling (the suburb search,
// the analysis, a box's own wait), hands over are handled one level deeper than the handling that
// started the loop or the run.
std::size_t HandlingDepth();

// A handling begins at the depth the program is at now; what was handled deeper before is over.
void Begin(Handling handling);

// For as long as it lives, the program handles the one given at the depth it is at as it is made
// (input it gives on to a window as the clerk's, a box of its own as its own), and then what it
// handled there before.
class HandlingAs
{
public:
    explicit HandlingAs(Handling handling);

private:
    QScopedValueRollback<Handling> handled_;
};

// An event that the event loop hands over on its own, never from inside the handling of another
// at the same depth.
bool BeginsAHandling(const QObject &watched, const QEvent &event);

// A press or release of a mouse button, in a window or on its frame.
bool IsClick(const QEvent &event);

// A key press, or its release, or the look that a window takes at a key before its press.
bool IsKey(const QEvent &event);

// Whether the clerk's own input (a key, a click, a window's close box) is being handled now: a box
// that comes up now was brought up by it, also where its handling let the program's pending events
// run first, or brought up another box first. Otherwise the box comes up on its own (a timer, the
// end of another program, the start), and the keys that the program reads as it comes up were
// typed before it came up.
bool HandlingTheClerksInput();

} // namespace platform
