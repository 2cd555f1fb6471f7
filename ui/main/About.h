#pragma once

#include "platform/gui/Controls.h"

#include <QDialog>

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
