#include "platform/gui/DesktopServices.h"
#include "store/SurveyStore.h"
#include "ui/main/Entry.h"
#include "ui/main/Helper.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    // Without a desktop to show the window on, the start says so in a line of its own and ends,
    // before the platform would end it with an abort.
    if (const QString missing = platform::NoDesktop(argc, argv); !missing.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(missing));
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrova"));
    platform::InstallDesktopServices();
    Entry *entry = Entry::Instance();
    if (!entry)
        return 1;
    entry->show();
    const int status = app.exec();
    // A survey file refused after start ends the program as one refused at start does. Its
    // windows were only put out of sight then, so that none went while a loop or handler of it
    // still ran; with every loop returned, they go now.
    const bool refused = Entry::SurveyFileRefused();
    Helper::Release();
    Entry::Release();
    // The survey file is let go as soon as the windows are closed: a check still reading it is
    // cut short rather than waited for, so that a start right after finds the file free.
    CloseSurveyStore();
    return refused ? 1 : status;
}
