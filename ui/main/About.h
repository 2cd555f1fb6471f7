#pragma once

#include "platform/gui/Frame.h"

#include <QDialog>

#include <functional>

class QLabel;
class QPlainTextEdit;

// The window that identifies the program, shown modal over the main window.
class About : public QDialog
{
    Q_OBJECT

public:
    explicit About(QWidget *owner);
    // Shows the window modal, owned by the given window, until the user closes it.
    static void ShowModal(QWidget *owner);

    QPlainTextEdit *Text1;
    platform::Frame *Frame1;
    QLabel *Picture1;
    QPlainTextEdit *Text2;
};

// Shows the About window modal and returns once the user has closed it. Tests replace it to
// look at the window without waiting for a person.
extern std::function<void(About &about)> ShowAboutModal;
