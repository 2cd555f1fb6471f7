#pragma once

#include <QPoint>
#include <QWindow>

#include <qpa/qwindowsysteminterface.h>

// Input put into the window system's queue, as the platform puts a key typed or a click made
// while the program is busy: it is handled when the program next reads its queue for input,
// not at once as QTest's own input is. A key for no window in particular (a null window) goes to
// the window that has the focus when the program reads it, as the platform hands on the keys
// still waiting for the program when it gives the focus to a window that has just come up.
inline void QueueKeyClick(QWindow *window, int key, const QString &text)
{
    QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
        window, QEvent::KeyPress, key, Qt::NoModifier, text);
    QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
        window, QEvent::KeyRelease, key, Qt::NoModifier, text);
}

// The key that types a character: Enter for a carriage return.
inline int KeyOf(char character)
{
    if (character == '\r')
        return Qt::Key_Return;
    if (character == '\b')
        return Qt::Key_Backspace;
    return QChar::fromLatin1(character).toUpper().unicode();
}

inline void QueueKeyClick(QWindow *window, char character)
{
    QueueKeyClick(window, KeyOf(character), QString(QChar::fromLatin1(character)));
}

// A key typed at a moment of the window system's clock, put into the queue as the platform puts
// a key typed while the program was busy: it carries the stamp of the moment it was typed, however
// long before the program reads it.
inline void QueueKeyClick(QWindow *window, char character, ulong typed)
{
    const QString text(QChar::fromLatin1(character));
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
        QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
            window, typed, type, KeyOf(character), Qt::NoModifier, text);
}

inline void QueueMouseClick(QWindow *window, QPoint at, Qt::MouseButton button = Qt::LeftButton)
{
    const QPointF global = window->mapToGlobal(at);
    QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
        window, at, global, button, button, QEvent::MouseButtonPress);
    QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
        window, at, global, Qt::NoButton, button, QEvent::MouseButtonRelease);
}

// The window manager's request to close a window, as its close box or Alt+F4 sends it.
inline void QueueClose(QWindow *window)
{
    QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::AsynchronousDelivery>(window);
}

// A turn of the mouse wheel over a point of the window, by notches of 120 (positive: away from
// the user), put into the window system's queue as the platform puts it there.
inline void QueueWheel(QWindow *window, QPoint at, int angle)
{
    QWindowSystemInterface::handleWheelEvent(window, at, window->mapToGlobal(at), QPoint(), QPoint(0, angle));
}
