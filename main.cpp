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
    return app.exec();
}
