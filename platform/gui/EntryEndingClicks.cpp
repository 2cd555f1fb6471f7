#include "platform/gui/EntryEndingClicks.h"

#include "platform/gui/InputWindows.h"

#include <QAction>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointF>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <cstddef>
#include <optional>
#include <utility>

namespace platform {

namespace {

// The name of the mark a control that ends an entry carries.
constexpr char EndsAnEntryMark[] = "endsAnEntry";

bool Marked(const QObject &control)
{
    return control.property(EndsAnEntryMark).toBool();
}

EntryEnder &Ender()
{
    static EntryEnder ender;
    return ender;
}

// The stamp of the last click handed on.
std::optional<quint64> &LastEnded()
{
    static std::optional<quint64> stamp;
    return stamp;
}

// Hands a click that ends an entry, made at the stamp given, to whoever takes them now. The same
// click may be read twice, by the platform and as the window system sent it (the core protocol's
// release and XInput's, or the X server's event and the one the platform hands a window), each time
// with the X server's stamp: the box's list would end the entry before it twice, and the second
// time end an empty one, so a click of the stamp handed last is handed no more.
void EntryEndedByAClick(quint64 stamp)
{
    if (!Ender() || LastEnded() == stamp)
        return;
    LastEnded() = stamp;
    Ender()(stamp);
}

// A click of the protocol's: the window it was made in, its button, its point in the window in the
// screen's pixels and its stamp.
void NoteClick(xcb_window_t number, quint32 button, QPointF at, quint64 stamp)
{
    QWindow *window = WindowNumbered(number);
    if (button != XCB_BUTTON_INDEX_1 || !window || !window->isVisible() || TakesInput(window))
        return;
    if (EndsAnEntryAt(window, at / window->devicePixelRatio()))
        EntryEndedByAClick(stamp);
}

} // namespace

void EndsAnEntry(QObject &control)
{
    control.setProperty(EndsAnEntryMark, true);
}

bool EndsAnEntryAt(QWindow *window, QPointF at)
{
    QWidget *top = window ? QWidget::find(window->winId()) : nullptr;
    if (!top)
        return false;
    const QPoint point = at.toPoint();
    for (QWidget *widget = top->childAt(point); widget; widget = widget->parentWidget()) {
        if (!widget->isVisible() || !widget->isEnabled())
            return false;
        if (auto *bar = qobject_cast<QMenuBar *>(widget)) {
            const QAction *command = bar->actionAt(bar->mapFrom(top, point));
            return command && command->isEnabled() && Marked(*command);
        }
        if (Marked(*widget))
            return true;
        if (widget == top)
            break;
    }
    return false;
}

EntriesEndedBy::EntriesEndedBy(EntryEnder ender) : ender_(Ender(), std::move(ender)) {}

void NoteClickWhileKeysAreTaken(QWindow *window, const QMouseEvent &click)
{
    // A button or a command acts as the button is let go on it.
    if (click.type() == QEvent::MouseButtonRelease && click.button() == Qt::LeftButton &&
        EndsAnEntryAt(window, click.position()))
        EntryEndedByAClick(click.timestamp());
}

void NoteClickOnAWindowKeptFromInput(const xcb_button_release_event_t &click)
{
    NoteClick(click.event, click.detail, QPointF(click.event_x, click.event_y), click.time);
}

// The platform hands its native filters an XInput event as libxcb read it: 32 bytes of the wire,
// then the sequence number in full, then the rest of the wire's event. Only after its filters have
// run does it move the rest four bytes down, in place, for its own reading, over that number: read
// later, the point would be four bytes off. So the watch reads the event in its native filter, and
// the fields are copied out here at once, where they lie as libxcb's type lays them out.
static_assert(offsetof(xcb_input_button_release_event_t, time) == 12);
static_assert(offsetof(xcb_input_button_release_event_t, detail) == 16);
static_assert(offsetof(xcb_input_button_release_event_t, event) == 24);
static_assert(offsetof(xcb_input_button_release_event_t, full_sequence) == 32);
static_assert(offsetof(xcb_input_button_release_event_t, event_x) == 44);
static_assert(offsetof(xcb_input_button_release_event_t, event_y) == 48);
static_assert(sizeof(xcb_input_fp1616_t) == 4);

void NoteClickOnAWindowKeptFromInput(const xcb_input_button_release_event_t &click)
{
    // The extension's points are fixed-point numbers with 16 bits of fraction, divided and not
    // shifted: the point keeps its fraction until the window's scale has divided it too (see
    // NoteClick), so that a click beside a control's edge lands on the pixel it was made on.
    constexpr double fraction = 65536.0;
    NoteClick(click.event, click.detail, QPointF(click.event_x / fraction, click.event_y / fraction),
              click.time);
}

} // namespace platform
