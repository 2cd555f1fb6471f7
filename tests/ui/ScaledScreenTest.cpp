// The report on a small screen at a large scale factor: this program's screen (see
// CMakeLists.txt) is 1024 x 768 pixels at a scale factor of 1.5, 683 x 512 of the program's own.
#include "QtPrinters.h"
#include "WindowInput.h"
#include "analysis/AnalysisFixture.h"
#include "platform/gui/Geometry.h"

#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>

namespace {

// The rows of a list that show whole in its view.
int RowsShown(const platform::ListView &list)
{
    int rows = 0;
    const QRect view = list.viewport()->rect();
    for (int i = 0; i < list.topLevelItemCount(); ++i)
        rows += view.contains(list.visualItemRect(list.topLevelItem(i)));
    return rows;
}

using ScaledScreen = AnalysisFixture;

// One entry of each of the 13 regions and of 20 postcodes more. The report opens at the main
// window's type: at normal type it is smaller than the screen; magnified, at the largest type the
// main window takes on this screen, it fills the screen's height. Either way the region list shows
// every row and is no taller than they need, and the postcode list takes the rest of the window's
// height down to its bottom margin. With the region list as tall as the design's rule for its rows
// made it, the magnified report's postcode list showed two rows. Magnified, the region list and
// the band above it (whose height grows with the type) leave room for six.
TEST_F(ScaledScreen, TheReportShowsEveryRegionAndGivesThePostcodesTheRest)
{
    ASSERT_DOUBLE_EQ(entry->screen()->devicePixelRatio(), 1.5);
    for (const int code : {841, 2000, 2580, 3000, 3350, 4000, 4670, 5000, 5290, 6000, 6330, 7000, 2600})
        Store(clock, code);
    for (int code = 2001; code <= 2020; ++code)
        Store(clock, code);
    ASSERT_NO_FATAL_FAILURE(input::ShowActive(entry));
    input::Click(entry->menuBar(), entry->Analyse);
    ASSERT_EQ(entry->Analyse->text(), "Roll Up");
    const struct
    {
        const char *name;
        bool magnified;
        int postcodeRows; // at least
    } cases[] = {{"normal type", false, 8}, {"magnified", true, 6}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.magnified)
            input::Click(entry->Magnifier);
        bool checked = false;
        onShow = [&](Report &report) {
            checked = true;
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&report));
            const int available = report.screen()->availableGeometry().height();
            if (c.magnified) {
                EXPECT_GT(platform::FontSize(&report), 8);
                EXPECT_GT(report.frameGeometry().height(), available - 8);
            } else {
                EXPECT_LE(report.frameGeometry().height(), available);
            }
            const platform::ListView &regions = *report.LVS;
            const platform::ListView &postcodes = *report.LVW;
            ASSERT_EQ(regions.topLevelItemCount(), 13);
            EXPECT_EQ(RowsShown(regions), 13);
            EXPECT_EQ(regions.verticalScrollBar()->maximum(), 0);
            const QRect last = regions.visualItemRect(regions.topLevelItem(12));
            EXPECT_EQ(regions.viewport()->height(), last.bottom() + 1);
            // The postcode list reaches down to the window's bottom margin (132 twips).
            EXPECT_EQ(postcodes.geometry().bottom() + 1, report.height() - platform::ToPixels(132));
            EXPECT_GE(RowsShown(postcodes), c.postcodeRows);
        };
        input::Click(entry->AnalyseSales);
        ASSERT_TRUE(checked);
    }
}

} // namespace
