#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;

// A picture of the main window with numbered notes on how to use it; shown beside the main
// window, without an owner.
class Helper : public QWidget
{
    Q_OBJECT

public:
    Helper();
    // Shows the help window, or brings it to the front when it is open already.
    static void Show();
    static Helper *Existing() { return instance_; }
    // Discards the help window when it is still there, as at the end of the program.
    static void Release();

    QLabel *Image1;
    QLabel *Image2;
    // The lines from the notes to the pictures, over everything else.
    QWidget *LinesLayer;

protected:
    // Closed after the main window, the help window ends the program.
    void closeEvent(QCloseEvent *event) override;

private:
    static QPointer<Helper> instance_;
};
