#include "platform/gui/DesktopServices.h"

#include "platform/Runtime.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

namespace platform {

void InstallDesktopServices()
{
    SetMessageHandler([](const QString &text, MessageIcon icon, const QString &title) {
        QMessageBox box(icon == vbInformation   ? QMessageBox::Information
                        : icon == vbExclamation ? QMessageBox::Warning
                                                : QMessageBox::Critical,
                        title, text, QMessageBox::Ok);
        // The text is shown as it is: a suburb text, a file's path or the engine's words may hold
        // characters that rich text would take as markup.
        box.setTextFormat(Qt::PlainText);
        box.exec();
    });
    SetShellHandler([](const QString &path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); });
}

} // namespace platform
