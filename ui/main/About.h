#pragma once

#include <QDialog>

class QGroupBox;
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
    QGroupBox *Frame1;
    QLabel *Picture1;
    QPlainTextEdit *Text2;
};
