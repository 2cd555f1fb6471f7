#include "FileTestSupport.h"
#include "ListViewTestSupport.h"
#include "QtPrinters.h"
#include "WindowInput.h"
#include "analysis/AnalysisFixture.h"
#include "analysis/core/RegionCodes.h"
#include "ui/report/ExpectedReportHtml.h"

#include <QDir>
#include <QFileInfo>

namespace {

class ReportHtml : public AnalysisFixture
{
protected:
    void SetUp() override
    {
        AnalysisFixture::SetUp();
        SetRange(QDateTime(QDate(2007, 3, 1), QTime(0, 0)), QDateTime(QDate(2007, 3, 31), QTime(23, 59, 59)));
        report = std::make_unique<Report>();
        report->Form_Load();
        for (const auto &[region, count] : {std::pair{1, " 2"}, {12, " 1"}})
            report->LVS->AddItem(RegionLabelOf(region))->setText(1, count);
        const struct
        {
            const char *code, *town, *count;
        } rows[] = {{"2000", "Sydney,\u00A0Sydney", " 1"}, {"800", "Darwin,\u00A0NT", " 2"}};
        for (const auto &row : rows) {
            QTreeWidgetItem *item = report->LVW->AddItem(row.code);
            item->setText(1, QString::fromUtf8(row.town));
            item->setText(2, row.count);
        }
        // The report is printed from the shown window, with its lists in the order it shows.
        ASSERT_NO_FATAL_FAILURE(input::ShowActive(report.get()));
    }

    void TearDown() override
    {
        report.reset();
        AnalysisFixture::TearDown();
    }

    QString ExpectedPath() const
    {
        return QDir(folder.path()).filePath("Postcode-Report_(20070301-20070331).htm");
    }

    std::unique_ptr<Report> report;
};

const QByteArray Head = expected_report::Top("20070301 to 20070331") +
                        "<tr><td>\xA0NT</td><td> 2</td></tr>"
                        "<tr><td>\xA0Sydney</td><td> 1</td></tr>";
using expected_report::Footer;
using expected_report::PostcodeHeadings;

TEST_F(ReportHtml, WritesOneLineOfEveryRegionAndTheChosenPostcodes)
{
    const struct
    {
        const char *name;
        std::vector<int> select; // LVW positions, in the order shown
        QByteArray expected;
    } cases[] = {
        {"nothing selected: every postcode",
         {},
         Head + "</table><h2>Sales by District from ISO:(20070301 to 20070331).</h2>" + PostcodeHeadings +
             "<tr><td>800</td><td>Darwin,\xA0NT</td><td> 2</td></tr>"
             "<tr><td>2000</td><td>Sydney,\xA0Sydney</td><td> 1</td></tr>" +
             Footer},
        {"one selected: only that one",
         {2},
         Head + "</table><h2>Selected Sales by District from ISO:(20070301 to 20070331).</h2>" +
             PostcodeHeadings + "<tr><td>2000</td><td>Sydney,\xA0Sydney</td><td> 1</td></tr>" + Footer},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        report->ClearSelections();
        for (const int position : c.select)
            Row(*report->LVW, position)->setSelected(true);
        // The selection in the region list plays no part.
        Row(*report->LVS, 1)->setSelected(!c.select.empty());
        opened.clear();
        report->cmdPrint_Click();
        EXPECT_EQ(Contents(ExpectedPath()), c.expected);
        EXPECT_EQ(opened, std::vector<QString>{ExpectedPath()});
        EXPECT_TRUE(messages.empty());
    }
}

TEST_F(ReportHtml, RowsFollowTheListsOrderAndTheFileIsReplaced)
{
    input::Click(report->cmdPrint);
    input::ClickHeader(report->LVW->header(), 1); // by postcode text: 2000 before 800
    input::Click(report->cmdPrint);
    const QByteArray html = Contents(ExpectedPath());
    EXPECT_LT(html.indexOf("<td>2000</td>"), html.indexOf("<td>800</td>"));
    EXPECT_EQ(html.count("\r\n"), 1);
    EXPECT_TRUE(html.endsWith("</html>\r\n"));
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_EQ(QDir(folder.path()).entryList({"*.htm"}), QStringList{QFileInfo(ExpectedPath()).fileName()});
}

TEST_F(ReportHtml, ThePeriodNamesTheFile)
{
    const struct
    {
        QDate from, to;
        const char *text;
        const char *file;
    } cases[] = {
        {{2007, 3, 1},
         {2007, 3, 31},
         "ISO:(20070301 to 20070331)",
         "Postcode-Report_(20070301-20070331).htm"},
        {{2008, 1, 5}, {2008, 1, 5}, "ISO:(20080105 to 20080105)", "Postcode-Report_(20080105-20080105).htm"},
        {{2026, 11, 30},
         {2026, 12, 1},
         "ISO:(20261130 to 20261201)",
         "Postcode-Report_(20261130-20261201).htm"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Only the days count, not the times.
        SetRange(QDateTime(c.from, QTime(13, 5)), QDateTime(c.to, QTime(7, 0)));
        EXPECT_EQ(report->DateRangeText(), c.text);
        opened.clear();
        report->cmdPrint_Click();
        const QString path = QDir(folder.path()).filePath(c.file);
        EXPECT_TRUE(Contents(path).contains(QByteArray("<title>KVR2007 Postcode Report from ") + c.text +
                                            ".</title>"));
        EXPECT_EQ(opened, std::vector<QString>{path});
    }
}

TEST_F(ReportHtml, TheBrowserIsAskedOnlyForAWholeFile)
{
    QByteArray seen;
    platform::SetShellHandler([&seen](const QString &path) {
        seen = Contents(path);
        return false; // no browser: nothing is reported
    });
    report->cmdPrint_Click();
    EXPECT_TRUE(seen.endsWith("</html>\r\n"));
    EXPECT_TRUE(messages.empty());
}

TEST_F(ReportHtml, AFileThatCannotBeWrittenIsReportedAndNotOpened)
{
    const struct
    {
        const char *name;
        std::function<QString(const QString &base)> prepare; // gives the program's folder
    } cases[] = {
        {"folder missing", [](const QString &base) { return base + "/gone"; }},
        {"a folder stands where the file should be",
         [](const QString &base) {
             QDir(base).mkdir("Postcode-Report_(20070301-20070331).htm");
             return base;
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString programFolder = c.prepare(folder.path());
        platform::SetAppPath(programFolder);
        messages.clear();
        opened.clear();
        report->cmdPrint_Click();
        EXPECT_TRUE(opened.empty());
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].title, "Report Not Written");
        EXPECT_EQ(messages[0].icon, platform::vbExclamation);
        EXPECT_TRUE(messages[0].text.contains("Postcode-Report_(20070301-20070331).htm"))
            << messages[0].text.toStdString();
        EXPECT_TRUE(
            QDir(programFolder).entryList({"*.tmp", "*.htm.*"}, QDir::Files | QDir::Hidden).isEmpty());
    }
}

} // namespace
