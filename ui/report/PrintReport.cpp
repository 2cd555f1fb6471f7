#include "ui/report/Report.h"

#include "platform/Runtime.h"
#include "ui/main/Entry.h"
#include "ui/report/core/ReportText.h"

#include <QDir>
#include <QSaveFile>

using namespace platform;

namespace {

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
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        MsgBox(QStringLiteral("The report could not be written to %1.\n\n%2")
                   .arg(QDir::toNativeSeparators(path), reason),
               vbExclamation, QStringLiteral("Report Not Written"));
        return;
    }
    ShellOpen(path);
}
