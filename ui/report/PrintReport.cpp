#include "ui/report/Report.h"

#include "platform/Runtime.h"
#include "store/SurveyStore.h"
#include "ui/main/Entry.h"

#include <QDir>
#include <QSaveFile>

using namespace platform;

namespace {

// The day of a picker's value as year, month and day, 4, 2 and 2 digits.
QString Digits(const QDate &day)
{
    return PadLeft(QStringLiteral("0"), QString::number(day.year()), 4) +
           PadLeft(QStringLiteral("0"), QString::number(day.month()), 2) +
           PadLeft(QStringLiteral("0"), QString::number(day.day()), 2);
}

const QString Q = QStringLiteral("\"");
const QString Spaces = QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;");

} // namespace

QString Report::DateRangeText() const
{
    const Entry *entry = Entry::Existing();
    const QDate first = entry ? entry->From_Date->Value().date() : Now().date();
    const QDate last = entry ? entry->To_Date->Value().date() : Now().date();
    return QStringLiteral("ISO:(") + Digits(first) + QStringLiteral(" to ") + Digits(last) + QStringLiteral(")");
}

QString Report::ReportPath() const
{
    // "ISO:(20070301 to 20070331)" names the file Postcode-Report_(20070301-20070331).htm.
    QString period = DateRangeText();
    const qsizetype to = period.indexOf(QStringLiteral(" to "), 0, Qt::CaseInsensitive);
    if (to >= 0)
        period.replace(to, 4, QStringLiteral("-"));
    period.remove(0, 4);
    return QDir(App_Path()).filePath(QStringLiteral("Postcode-Report_") + period + QStringLiteral(".htm"));
}

void Report::cmdPrint_Click()
{
    bool anySelected = false;
    for (int position = 1; position <= LVW->ItemCount(); ++position)
        if (LVW->Item(position)->isSelected())
            anySelected = true;

    QString html;
    html += QStringLiteral("<html><head>");
    html += QStringLiteral("<meta name=") + Q + "GENERATOR" + Q + " content=" + Q + "Torvellan Kestrova 2007" + Q + ">";
    html += QStringLiteral("<meta http-equiv=") + Q + "Content-Type" + Q + " content=" + Q +
            "text/html; charset=windows-1252" + Q + ">";
    html += QStringLiteral("<title>KVR2007 Postcode Report from ") + DateRangeText() + ".</title>";
    html += QStringLiteral("<style type=") + Q + "text/css" + Q + ">";
    html += QStringLiteral("</style></head><body>");
    html += QStringLiteral("<h1>KVR2007 Postcode Report from ") + DateRangeText() + ".</h1>";
    html += QStringLiteral("<h2>Sales by State and Capital.</h2>");
    html += QStringLiteral("<table><tr><th><h4>State or Capital ") + Spaces +
            "</h4></th><th><h4>Sales</h4></th></tr>";
    for (int position = 1; position <= LVS->ItemCount(); ++position) {
        const QTreeWidgetItem *item = LVS->Item(position);
        html += QStringLiteral("<tr><td>") + item->text(0) + "</td><td>" + item->text(1) + "</td></tr>";
    }
    html += anySelected ? QStringLiteral("</table><h2>Selected Sales by District from ")
                        : QStringLiteral("</table><h2>Sales by District from ");
    html += DateRangeText() + ".</h2>";
    html += QStringLiteral("<table><tr><th><h4>Postcode ") + Spaces +
            "</h4></th><th><h4>A district assigned to this postcode... " + Spaces +
            "</h4></th><th><h4>Sales</h4></th></tr>";
    for (int position = 1; position <= LVW->ItemCount(); ++position) {
        const QTreeWidgetItem *item = LVW->Item(position);
        if (anySelected && !item->isSelected())
            continue;
        html += QStringLiteral("<tr><td>") + item->text(0) + "</td><td>" + item->text(1) + "</td><td>" +
                item->text(2) + "</td></tr>";
    }
    // The footer link stays on the page.
    html += QStringLiteral("</table><p><a HREF=") + Q + "#" + Q + " TITLE=" + Q +
            "Torvellan KVR2007 Postcode Report" + Q +
            ">This Postcode Report Compiled by Kestrova 2007</a></p></body></html>";

    // The file is replaced whole or not at all, and the browser is asked to open it only once
    // it is complete.
    const QString path = ReportPath();
    QSaveFile file(path);
    const QByteArray bytes = ToWindows1252(html) + "\r\n";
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
