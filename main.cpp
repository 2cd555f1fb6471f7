#include "platform/gui/DesktopServices.h"
#include "store/SurveyStore.h"
#include "ui/main/Entry.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrova"));
    platform::InstallDesktopServices();
    Entry *entry = Entry::Instance();
    if (!entry)
        return 1;
    entry->show();
    const int status = app.exec();
    // The survey file is let go as soon as the windows are closed: a check still reading it is
    // cut short rather than waited for, so that a start right after finds the file free.
    CloseSurveyStore();
    // A survey file refused after start ends the program as one refused at start does.
    return Entry::SurveyFileRefused() ? 1 : status;
}
