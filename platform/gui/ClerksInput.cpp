#include "platform/gui/ClerksInput.h"

#include "platform/PendingEvents.h"

#include <QEvent>
#include <QObject>
#include <QThread>

#include <deque>

namespace platform {

bool IsClerksInput(const QEvent &event)
{
    return IsKey(event) || IsClick(event) || event.type() == QEvent::Wheel || event.type() == QEvent::Close;
}

std::size_t HandlingDepth()
{
    return static_cast<std::size_t>(QThread::currentThread()->loopLevel() + PendingEventsRunsUnderWay());
}

namespace {

// What is handled at each depth, the outermost first. A handling at a deeper level is over by the
// time the program is back at a shallower one, where the handling that let it run goes on as it
// began: a timer run inside the handling of the clerk's Enter leaves it the clerk's. So the
// entries run from depth 0 to the deepest depth asked about since a handling last began: a handling
// begun at a depth drops those deeper, and a depth asked about first takes the deepest entry there
// is, the handling inside which the events there run.
std::deque<Handling> &Handlings()
{
    static std::deque<Handling> handlings;
    return handlings;
}

// What is handled at a depth. Where nothing has begun a handling at that depth yet, it is what the
// handling that let the events run there is.
Handling &HandledAt(std::size_t depth)
{
    std::deque<Handling> &handlings = Handlings();
    if (handlings.size() <= depth)
        handlings.resize(depth + 1, handlings.empty() ? Handling::Other : handlings.back());
    return handlings[depth];
}

} // namespace

void Begin(Handling handling)
{
    std::deque<Handling> &handlings = Handlings();
    const std::size_t depth = HandlingDepth();
    if (handlings.size() > depth + 1)
        handlings.resize(depth + 1);
    HandledAt(depth) = handling;
}

// The handling held is the one at the depth the program is at as it is made, which stays in
// Handlings() as long as the program is at that depth or deeper (a handling begun lets go of the
// deeper ones alone, and a deque keeps its entries where they are as it grows), so as long as the
// HandlingAs that holds it lives.
HandlingAs::HandlingAs(Handling handling) : handled_(HandledAt(HandlingDepth()), handling) {}

bool BeginsAHandling(const QObject &watched, const QEvent &event)
{
    switch (event.type()) {
    case QEvent::Timer:
    case QEvent::SockAct:
    case QEvent::SockClose:
    case QEvent::MetaCall:
        return true;
    default:
        return watched.isWindowType() && event.spontaneous();
    }
}

bool IsClick(const QEvent &event)
{
    switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
        return true;
    default:
        return false;
    }
}

bool IsKey(const QEvent &event)
{
    return event.type() == QEvent::ShortcutOverride || event.type() == QEvent::KeyPress ||
           event.type() == QEvent::KeyRelease;
}

bool HandlingTheClerksInput()
{
    return HandledAt(HandlingDepth()) == Handling::ClerksInput;
}

} // namespace platform
