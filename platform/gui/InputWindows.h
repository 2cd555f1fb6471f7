#pragma once

#include <QPoint>
#include <QtGlobal>

class QWindow;

// Which window of the program takes input that the program reads late, for a window that has
// closed or gone since.
namespace platform {

// Whether a window takes input now: shown, and kept from it by no modal window other than one of
// its own.
bool TakesInput(const QWindow *window);

// The program's window that has the number the desktop knows it by; none when it has gone.
QWindow *WindowNumbered(quint32 number);

// A window of the program that takes a key from the platform: the one with the focus, or else
// one that is shown.
QWindow *WindowForAKey();

// A window of the program, other than the one a click was read for, shown at the point of the
// screen where the click was made: the one with the focus, where it is there; else the one that
// the desktop shows there now; else any there. The program's own geometry of its windows is asked,
// not only the desktop: a window just closed still holds its place on the desktop for a moment,
// in the frame that the window manager takes down once it has heard of the close.
QWindow *WindowAt(QPoint point, const QWindow *readFor);

} // namespace platform
