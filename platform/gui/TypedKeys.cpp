#include "platform/gui/TypedKeys.h"

#include <QKeyEvent>

#include <optional>

namespace platform {

namespace {

// The window system's stamps of the last two keys typed into any window of the program, the
// latest last. The key before the last may have gone to another window before a box came up (the
// main window, the clerk typing ahead while the program was busy).
struct Stamps
{
    std::optional<quint64> last;
    std::optional<quint64> beforeLast;

    void Count(quint64 stamp)
    {
        beforeLast = last;
        last = stamp;
    }
};

Stamps &Typed()
{
    static Stamps stamps;
    return stamps;
}

} // namespace

bool IsTyping(const QKeyEvent &key)
{
    switch (key.key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return false;
    default:
        return !(key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    }
}

void CountTyped(const QKeyEvent &key)
{
    if (IsTyping(key))
        Typed().Count(key.timestamp());
}

bool TypedWithin(const QKeyEvent &key, int pause)
{
    // The watch has counted the key already, as the program's filters see an event before the
    // window's own do; should it not have, the key is counted now.
    Stamps &typed = Typed();
    if (typed.last != key.timestamp())
        typed.Count(key.timestamp());
    return typed.beforeLast && key.timestamp() - *typed.beforeLast < static_cast<quint64>(pause);
}

} // namespace platform
