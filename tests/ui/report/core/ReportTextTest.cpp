/*
 * Checks the texts of the postcode report: the period and file name made from a pair of dates, and
 * the whole HTML page made from given rows. Each test walks a table of cases. Expected pages are
 * joined from the shared pieces in ExpectedReportHtml.h, so only the rows and the second heading
 * are spelled out here.
 */
#include "ui/report/core/ReportText.h"
#include "QtPrinters.h"
#include "ui/report/ExpectedReportHtml.h"

#include <gtest/gtest.h>

namespace {

// Holds a one-day period, so the page test must pass 5 January 2008 as both ends.
const QByteArray Top = expected_report::Top("20080105 to 20080105");
using expected_report::Footer;
using expected_report::PostcodeHeadings;

TEST(ReportText, ThePeriodNamesTheReportAndItsFile)
{
    // The year 987 must be padded to 0987, so that a date keeps eight digits in both texts.
    const struct
    {
        QDate from, to;
        const char *period, *file;
    } cases[] = {
        {{2007, 3, 1},
         {2007, 3, 31},
         "ISO:(20070301 to 20070331)",
         "Postcode-Report_(20070301-20070331).htm"},
        {{2008, 1, 5}, {2008, 1, 5}, "ISO:(20080105 to 20080105)", "Postcode-Report_(20080105-20080105).htm"},
        {{987, 6, 7}, {2026, 12, 1}, "ISO:(09870607 to 20261201)", "Postcode-Report_(09870607-20261201).htm"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(PeriodText(c.from, c.to), c.period);
        EXPECT_EQ(ReportFileName(c.from, c.to), c.file);
    }
}

TEST(ReportText, WritesTheRowsAsGivenInWindows1252OnOneLine)
{
    const QDate day(2008, 1, 5);
    // The expected bytes are Windows-1252: U+00A0 becomes the single byte A0, and U+0101, which
    // that code page lacks, becomes a question mark.
    const struct
    {
        const char *name;
        std::vector<RegionTotal> regions;
        std::vector<PostcodeTotal> postcodes;
        bool selection;
        QByteArray expected;
    } cases[] = {
        {"empty lists: the headings alone",
         {},
         {},
         false,
         Top + "</table><h2>Sales by District from ISO:(20080105 to 20080105).</h2>" + PostcodeHeadings +
             Footer},
        {"rows written as the lists hold them, nothing escaped",
         {{QStringLiteral("\u00A0NT"), QStringLiteral(" 2")}},
         {{QStringLiteral("800"), QStringLiteral("Darwin,\u00A0NT"), QStringLiteral(" 2")},
          {QStringLiteral("2000"), QStringLiteral("A<b>&\u0101"), QStringLiteral("10")}},
         true,
         Top +
             "<tr><td>\xA0NT</td><td> 2</td></tr>"
             "</table><h2>Selected Sales by District from ISO:(20080105 to 20080105).</h2>" +
             PostcodeHeadings +
             "<tr><td>800</td><td>Darwin,\xA0NT</td><td> 2</td></tr>"
             "<tr><td>2000</td><td>A<b>&?</td><td>10</td></tr>" +
             Footer},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray html = ReportHtml(day, day, c.regions, c.postcodes, c.selection);
        EXPECT_EQ(html, c.expected);
        // Rows add no line feed; this also catches an extra one in the shared pieces, which the
        // comparison alone would accept.
        EXPECT_EQ(html.count('\n'), 1);
    }
}

} // namespace
