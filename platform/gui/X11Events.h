#pragma once

#include <QtGlobal>

// The events of the X11 protocol that the program's watch over its input reads, as the protocol
// lays them out: the platform of an X11 desktop hands each to the program's native event filters
// before it handles it.
namespace platform {

// A key press or release as the X11 protocol lays it out (32 bytes), which the platform of an X11
// desktop hands to the program's native event filters before it looks for the window the key went
// to, and drops the key where the program has no window of that number any more.
struct X11KeyEvent
{
    quint8 responseType;
    quint8 keycode;
    quint16 sequence;
    quint32 time;
    quint32 root;
    quint32 window;
    quint32 child;
    qint16 rootX;
    qint16 rootY;
    qint16 windowX;
    qint16 windowY;
    quint16 state;
    quint8 sameScreen;
    quint8 pad;
};
static_assert(sizeof(X11KeyEvent) == 32, "the X11 protocol's events are 32 bytes");

constexpr quint8 X11KeyPress = 2;
constexpr quint8 X11KeyRelease = 3;
constexpr quint8 X11FocusIn = 9;
constexpr quint8 X11FocusOut = 10;

// A window's gain or loss of the focus as the X11 protocol lays it out (32 bytes).
struct X11FocusEvent
{
    quint8 responseType;
    // How the focus moved, seen from the window: NotifyAncestor (0) to NotifyNonlinearVirtual (4)
    // for the focus given to or taken from a window; NotifyPointer and those above it for the focus
    // that follows the pointer, or that no window has.
    quint8 detail;
    quint16 sequence;
    quint32 window;
    quint8 mode;
    quint8 pad[23];
};
static_assert(sizeof(X11FocusEvent) == 32, "the X11 protocol's events are 32 bytes");
constexpr quint8 X11NotifyNonlinear = 3;
constexpr quint8 X11NotifyNonlinearVirtual = 4;
// The bit of the type that marks an event that another program sent.
constexpr quint8 X11SentByAnother = 0x80;

} // namespace platform
