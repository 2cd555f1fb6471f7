#pragma once

#include <QApplication>
#include <QHeaderView>
#include <QMenuBar>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

// Input delivered the way the platform delivers it: keys to the active window, which hands them
// to its focus widget, and clicks to a point of the window, which reach the widget under it.
namespace input {

// Shows a top-level window and waits until it is the active one.
inline void ShowActive(QWidget *window)
{
    window->show();
    window->raise();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

// A key typed into the window that holds the widget.
inline void Key(QWidget *within, Qt::Key key, Qt::KeyboardModifiers modifiers = {})
{
    QTest::keyClick(within->window()->windowHandle(), key, modifiers);
}

// A letter key typed with Ctrl, with the text an X11 keyboard gives it: the letter's control
// character (U+0016 for Ctrl+V), where QTest's own key events would give the letter itself.
inline void ControlKey(QWidget *within, Qt::Key letter)
{
    ASSERT_TRUE(letter >= Qt::Key_A && letter <= Qt::Key_Z) << "not a letter key";
    const QString text(QChar(static_cast<char16_t>(letter - Qt::Key_A + 1)));
    QTest::sendKeyEvent(QTest::Click, within->window()->windowHandle(), letter, text, Qt::ControlModifier);
}

// A key typed while a popup (a drop-down calendar or list) is open: the platform gives the keys
// to the popup's own window while it is the active popup.
inline void PopupKey(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
{
    QWidget *popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr) << "no popup is open";
    QTest::keyClick(popup->windowHandle(), key, modifiers);
}

// Characters typed one after another while a popup is open, into the popup's own window; '\b'
// is Backspace.
inline void PopupType(const QString &text)
{
    QWidget *popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr) << "no popup is open";
    for (const QChar c : text) {
        if (c == u'\b')
            QTest::keyClick(popup->windowHandle(), Qt::Key_Backspace);
        else
            QTest::keyClick(popup->windowHandle(), c.toLatin1());
    }
}

// Characters typed one after another into the window that holds the widget.
inline void Type(QWidget *within, const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(within->window()->windowHandle(), c.toLatin1());
}

// A left click at a point of a widget (its centre unless given), delivered to its window.
inline void Click(QWidget *widget, QPoint at = QPoint(-1, -1))
{
    if (at == QPoint(-1, -1))
        at = widget->rect().center();
    QWidget *window = widget->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, widget->mapTo(window, at));
}

// A click on a command of a menu bar.
inline void Click(QMenuBar *bar, QAction *action)
{
    Click(bar, bar->actionGeometry(action).center());
}

// A click on the header of a list's column, counted from 1.
inline void ClickHeader(QHeaderView *header, int column)
{
    const int section = column - 1;
    Click(header->viewport(),
          QPoint(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                 header->height() / 2));
}

} // namespace input
