/*
 * Turns two dates, two lists of rows and a flag into the report's period text, file name and page.
 * One date formatter serves both the period and the file name, so they show the same days. The
 * page grows as Unicode in a single string, head to footer, and becomes bytes only at the end.
 */
#include "ui/report/core/ReportText.h"

#include "platform/Text.h"

namespace {

// An invalid date gives an empty string, so the brackets around it stay but hold no digits.
QString Digits(const QDate &day)
{
    return day.toString(QStringLiteral("yyyyMMdd"));
}

const QString Q = QStringLiteral("\"");
// Browsers collapse ordinary spaces; these keep their width and so widen the column under the
// heading.
const QString Spaces = QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;");

} // namespace

QString PeriodText(const QDate &first, const QDate &last)
{
    return QStringLiteral("ISO:(") + Digits(first) + QStringLiteral(" to ") + Digits(last) +
           QStringLiteral(")");
}

QString ReportFileName(const QDate &first, const QDate &last)
{
    // PeriodText can't be reused here: its colon isn't allowed in a Windows file name. 1 to 30
    // September 2026 gives "Postcode-Report_(20260901-20260930).htm".
    return QStringLiteral("Postcode-Report_(") + Digits(first) + QStringLiteral("-") + Digits(last) +
           QStringLiteral(").htm");
}

QByteArray ReportHtml(const QDate &first, const QDate &last, const std::vector<RegionTotal> &regions,
                      const std::vector<PostcodeTotal> &postcodes, bool selection)
{
    const QString period = PeriodText(first, last);
    QString html;
    html += QStringLiteral("<html><head>");
    html += QStringLiteral("<meta name=") + Q + "GENERATOR" + Q + " content=" + Q +
            "Torvellan Kestrova 2007" + Q + ">";
    // Must name the code page that the return statement converts to, or characters beyond ASCII
    // show wrongly.
    html += QStringLiteral("<meta http-equiv=") + Q + "Content-Type" + Q + " content=" + Q +
            "text/html; charset=windows-1252" + Q + ">";
    html += QStringLiteral("<title>KVR2007 Postcode Report from ") + period + ".</title>";
    html += QStringLiteral("<style type=") + Q + "text/css" + Q + ">";
    html += QStringLiteral("</style></head><body>");
    html += QStringLiteral("<h1>KVR2007 Postcode Report from ") + period + ".</h1>";
    html += QStringLiteral("<h2>Sales by State and Capital.</h2>");
    html += QStringLiteral("<table><tr><th><h4>State or Capital ") + Spaces +
            "</h4></th><th><h4>Sales</h4></th></tr>";
    for (const RegionTotal &row : regions)
        html += QStringLiteral("<tr><td>") + row.label + "</td><td>" + row.sales + "</td></tr>";
    // Either branch closes the region table; the flag changes only this heading and filters no
    // rows.
    html += selection ? QStringLiteral("</table><h2>Selected Sales by District from ")
                      : QStringLiteral("</table><h2>Sales by District from ");
    html += period + ".</h2>";
    html += QStringLiteral("<table><tr><th><h4>Postcode ") + Spaces +
            "</h4></th><th><h4>A district assigned to this postcode... " + Spaces +
            "</h4></th><th><h4>Sales</h4></th></tr>";
    for (const PostcodeTotal &row : postcodes)
        html += QStringLiteral("<tr><td>") + row.postcode + "</td><td>" + row.town + "</td><td>" + row.sales +
                "</td></tr>";
    // The footer link stays on the page.
    html += QStringLiteral("</table><p><a HREF=") + Q + "#" + Q + " TITLE=" + Q +
            "Torvellan KVR2007 Postcode Report" + Q +
            ">This Postcode Report Compiled by Kestrova 2007</a></p></body></html>";
    return platform::ToWindows1252(html) + "\r\n";
}
