#include "platform/gui/DesktopServices.h"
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
    // A survey file refused after start ends the program as one refused at start does.
    return Entry::SurveyFileRefused() ? 1 : status;
}
