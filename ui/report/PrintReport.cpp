#include "ui/report/Report.h"

#include "platform/Runtime.h"
#include "ui/main/Entry.h"
#include "ui/report/core/ReportText.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

using namespace platform;

namespace {

// The message for a report that could not be written to path: the cause, and what the clerk
// can do about it, found by the system's error for the write (error) and by looking at the file
// and its folder as they are now; the system's words on a second line.
QString NotWrittenText(const QString &path, const QString &words, int error)
{
    const QFileInfo file(path);
    const QString name = QDir::toNativeSeparators(path);
    const QString folder = QDir::toNativeSeparators(file.absolutePath());
    QString text;
    // A new report is written beside the file and then takes its name, so the folder must take
    // new files; the file itself must be writable only when it is there.
    const bool folderWritable =
        ::access(QFile::encodeName(file.absolutePath()).constData(), W_OK | X_OK) == 0;
    const int folderError = folderWritable ? 0 : errno;
    // Looked at with the system's stat: Qt's look (statx) takes a sandbox that refuses that call,
    // as some container runtimes do, for nothing there.
    struct stat there = {};
    const bool exists = ::stat(QFile::encodeName(path).constData(), &there) == 0;
    if (exists && S_ISDIR(there.st_mode))
        text = QStringLiteral("%1 is a folder, so the report cannot be written there. Move or rename that "
                              "folder, then print the report again.")
                   .arg(name);
    else if (!folderWritable && (folderError == ENOENT || folderError == ENOTDIR))
        text = QStringLiteral("The report could not be written to %1: the folder %2 is missing. Put the "
                              "folder back, then print the report again.")
                   .arg(name, folder);
    else if (error == EROFS || (!folderWritable && folderError == EROFS))
        // No permission would help here, and the disk may only be copied from. A disk that the
        // system made read-only after errors may still read as writable: only the write tells.
        text = QStringLiteral("The disk that holds the folder %2, where Kestrova keeps the reports, is "
                              "read-only, so %1 was not written. A memory card with its lock switch on is "
                              "read-only, and so is a disk that the system has made read-only after "
                              "finding errors on it. Unlock the card, or have the disk checked and made "
                              "writable again, then print the report again.")
                   .arg(name, folder);
    else if (!folderWritable && (folderError == EACCES || folderError == EPERM))
        text = QStringLiteral("Kestrova has no permission to write in the folder %2, where it keeps the "
                              "reports, so %1 was not written. Ask for write permission on that folder, "
                              "then print the report again.")
                   .arg(name, folder);
    else if (exists && ::access(QFile::encodeName(path).constData(), W_OK) != 0)
        text = QStringLiteral("Kestrova has no permission to replace %1. Ask for write permission on it, "
                              "or move it away, then print the report again.")
                   .arg(name);
    else
        text = QStringLiteral("The report could not be written to %1.").arg(name);
    if (!words.isEmpty())
        text += '\n' + words;
    return text;
}

// The message for a report written to path that the desktop could not open in the browser, with
// the words of the program that was to open it on a second line.
QString NotOpenedText(const QString &path, const QString &words)
{
    return QStringLiteral("The report was written to %1, but it could not be opened in the browser. Open "
                          "that file with the browser.\n%2")
        .arg(QDir::toNativeSeparators(path), words);
}

// The days of the main window's pickers, which hold the period of the analysis that filled the
// report; today when there is no main window.
std::pair<QDate, QDate> Period()
{
    const Entry *entry = Entry::Existing();
    const QDate first = entry ? entry->From_Date->Value().date() : Now().date();
    const QDate last = entry ? entry->To_Date->Value().date() : Now().date();
    return {first, last};
}

} // namespace

QString Report::DateRangeText() const
{
    const auto [first, last] = Period();
    return PeriodText(first, last);
}

QString Report::ReportPath() const
{
    const auto [first, last] = Period();
    return QDir(App_Path()).filePath(ReportFileName(first, last));
}

void Report::cmdPrint_Click()
{
    // Every region, and the selected postcodes when the user has selected any, otherwise all of
    // them; each in the order the list shows.
    std::vector<RegionTotal> regions;
    for (int position = 1; position <= LVS->ItemCount(); ++position) {
        const QTreeWidgetItem *item = LVS->Item(position);
        regions.push_back({item->text(0), item->text(1)});
    }
    bool anySelected = false;
    for (int position = 1; position <= LVW->ItemCount(); ++position)
        if (LVW->Item(position)->isSelected())
            anySelected = true;
    std::vector<PostcodeTotal> postcodes;
    for (int position = 1; position <= LVW->ItemCount(); ++position) {
        const QTreeWidgetItem *item = LVW->Item(position);
        if (!anySelected || item->isSelected())
            postcodes.push_back({item->text(0), item->text(1), item->text(2)});
    }
    const auto [first, last] = Period();
    const QByteArray bytes = ReportHtml(first, last, regions, postcodes, anySelected);

    // The file is replaced whole or not at all, and the browser is asked to open it only once
    // it is complete.
    const QString path = ReportPath();
    // A report written over an earlier one keeps the earlier one's permissions. Qt's save file
    // gives it those that Qt's look (statx) found, and where a sandbox refuses that call, as some
    // container runtimes do, none at all: a report that nobody may read, nor print over. They are
    // given again from the system's own look.
    struct stat earlier = {};
    const bool replacing =
        ::stat(QFile::encodeName(path).constData(), &earlier) == 0 && S_ISREG(earlier.st_mode);
    // The system's error is taken as each step fails, before anything else can change it.
    QSaveFile file(path);
    int error = 0;
    bool written = file.open(QIODevice::WriteOnly);
    if (!written)
        error = errno;
    if (written && replacing)
        ::fchmod(file.handle(), earlier.st_mode & 07777);
    if (written && (file.write(bytes) != bytes.size() || !file.commit())) {
        error = errno;
        written = false;
    }
    if (!written) {
        const QString reason = file.errorString();
        file.cancelWriting();
        MsgBox(NotWrittenText(path, reason, error), vbExclamation, QStringLiteral("Report Not Written"));
        return;
    }
    // The browser opens it after this returns, or fails to: the clerk is then told where the
    // report is, to open it by hand. The box may come up while the clerk types the next entry.
    ShellOpen(path, [path](const QString &failure) {
        if (!failure.isEmpty())
            MsgBox(NotOpenedText(path, failure), vbExclamation, QStringLiteral("Report Not Opened"),
                   Answer::OnceTheKeyboardIsStill);
    });
}
