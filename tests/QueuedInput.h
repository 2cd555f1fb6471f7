#pragma once

#include <QPoint>
#include <QWindow>

#include <qpa/qwindowsysteminterface.h>

// Input put into the window system's queue, as the platform puts a key typed or a click made
// while the program is busy: it is handled when the program next reads its queue for input,
// not at once as QTest's own input is.
inline void QueueKeyClick(QWindow *window, char character)
{
    const QString text(QChar::fromLatin1(character));
    const int key = QChar::fromLatin1(character).toUpper().unicode();
    QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
        window, QEvent::KeyPress, key, Qt::NoModifier, text);
    QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
        window, QEvent::KeyRelease, key, Qt::NoModifier, text);
}

inline void QueueMouseClick(QWindow *window, QPoint at)
{
    const QPointF global = window->mapToGlobal(at);
    QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
        window, at, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress);
    QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
        window, at, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease);
}

// A turn of the mouse wheel over a point of the window, by notches of 120 (positive: away from
// the user), put into the window system's queue as the platform puts it there.
inline void QueueWheel(QWindow *window, QPoint at, int angle)
{
    QWindowSystemInterface::handleWheelEvent(window, at, window->mapToGlobal(at), QPoint(), QPoint(0, angle));
}
