#pragma once

#include <QScopedValueRollback>
#include <QtGlobal>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <functional>

class QMouseEvent;
class QObject;
class QPointF;
class QWindow;

// The clicks that end an entry as Enter does (a click on the main window's Enter button, or on "Add
// to Database"), made while a box that must be read takes what the clerk types: the box ends there
// the entry typed before the click, as it does at an Enter. The platform hands none of them to the
// window clicked: the box keeps it from input, or takes the input that comes before it is up.
namespace platform {

// Marks a control whose click ends an entry: a button, or a command of a menu bar.
void EndsAnEntry(QObject &control);

// Whether a click at a point of a window lands on a control that ends an entry, shown and enabled.
bool EndsAnEntryAt(QWindow *window, QPointF at);

// Where the clicks that end an entry go, each with the window system's stamp of the time it was
// made, for as long as it lives: a box that must be read, whose list of the entries typed ends the
// one before each click. The one before it holds again once it ends.
using EntryEnder = std::function<void(quint64 stamp)>;

class EntriesEndedBy
{
public:
    explicit EntriesEndedBy(EntryEnder ender);

private:
    QScopedValueRollback<EntryEnder> ender_;
};

// A click as the platform hands it to a window while a box takes the keys, which goes no further:
// where it ends an entry, it is handed to whoever takes such clicks now.
void NoteClickWhileKeysAreTaken(QWindow *window, const QMouseEvent &click);

// A click of the X11 protocol as the platform reads it, before it handles it: the platform hands
// none to a window that a modal box keeps from input. Where it ends an entry on such a window, it
// is handed to whoever takes such clicks now. Read before the keys read with it have reached the
// box (the program held up), it goes by its stamp.
void NoteClickOnAWindowKeptFromInput(const xcb_button_release_event_t &click);

// The same, for a click as the XInput extension of the protocol tells it, as the platform reads the
// pointer where the X server has the extension.
void NoteClickOnAWindowKeptFromInput(const xcb_input_button_release_event_t &click);

} // namespace platform
