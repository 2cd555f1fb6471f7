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

inline void QueueKeyClick(QWindow *window, char character)
{
    if (character == '\r') {
        QueueKeyClick(window, Qt::Key_Return, QStringLiteral("\r"));
        return;
    }
    QueueKeyClick(window, QChar::fromLatin1(character).toUpper().unicode(),
                  QString(QChar::fromLatin1(character)));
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
