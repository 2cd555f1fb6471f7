#include "ListViewTestSupport.h"
#include "QtPrinters.h"
#include "WindowInput.h"
#include "analysis/AnalysisFixture.h"
#include "analysis/core/RegionCodes.h"
#include "platform/gui/Geometry.h"
#include "platform/gui/Tags.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QLocale>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <array>
#include <cmath>

namespace {

using platform::FontSize;
using platform::Height;
using platform::Left;
using platform::Tag;
using platform::Top;
using platform::Width;

// Twips read back from whole pixels are within half a pixel of the value set.
constexpr double HalfPixel = 7.5;

// Every row of a shown list shows whole, with no room to spare below the last (none at all
// without rows), and nothing to scroll up or down: the list is as tall as its rows need.
void ExpectRowsFillTheList(const platform::ListView &list)
{
    const int rows = list.topLevelItemCount();
    const int needed = rows == 0 ? 0
                                 : list.visualItemRect(list.topLevelItem(rows - 1)).bottom() + 1 -
                                       list.visualItemRect(list.topLevelItem(0)).top();
    EXPECT_EQ(list.viewport()->height(), needed);
    EXPECT_EQ(list.verticalScrollBar()->maximum(), 0);
}

class ReportWindow : public AnalysisFixture
{
protected:
    // A loaded report window, as the analysis makes it.
    std::unique_ptr<Report> Loaded()
    {
        auto report = std::make_unique<Report>();
        report->Form_Load();
        return report;
    }

    static void AddRegions(Report &report, int count)
    {
        for (int i = 0; i < count; ++i)
            report.LVS->AddItem(RegionLabelOf(i % 8 + 1))->setText(1, QString::number(i));
    }

    // Postcodes whose texts sort differently from their numbers, with their counts.
    static void AddPostcodes(Report &report)
    {
        const struct
        {
            const char *code, *town, *count;
        } rows[] = {{"2480", "Lismore", " 3"},
                    {"800", "Darwin", "12"},
                    {"2000", "Sydney", " 7"},
                    {"810", "Alawa", " 1"}};
        for (const auto &row : rows) {
            QTreeWidgetItem *item = report.LVW->AddItem(row.code);
            item->setText(1, row.town);
            item->setText(2, row.count);
        }
    }

    static int Selected(Report &report)
    {
        int selected = 0;
        for (platform::ListView *list : {report.LVS, report.LVW})
            for (int i = 1; i <= list->ItemCount(); ++i)
                selected += Row(*list, i)->isSelected();
        return selected;
    }

    static void ClickHeader(platform::ListView &list, int column)
    {
        input::ClickHeader(list.header(), column);
    }

    // A resize comes from the window manager: the window is resized through the window system
    // and the events that follow run.
    static void ResizeAsTheWindowManagerDoes(Report &report, QSize size)
    {
        report.windowHandle()->resize(size);
        ASSERT_TRUE(QTest::qWaitFor([&] { return report.size() == size; }));
        QCoreApplication::processEvents();
    }

    static std::vector<QRect> LabelPlaces(const Report &report)
    {
        return {report.Label1->geometry(), report.Label2->geometry(), report.Label3->geometry(),
                report.Label4->geometry()};
    }

    // Both days show their whole text in the shown window: each is as wide and as high as its
    // text needs, and no label overlaps a button, the region list or another label, or reaches
    // out of the window.
    static void ExpectDaysWhole(const Report &report, bool oneRow)
    {
        for (const QLabel *day : {report.Label3, report.Label4}) {
            SCOPED_TRACE(day->objectName().toStdString() + " " + day->text().toStdString());
            const QFontMetrics metrics(day->font());
            EXPECT_LE(metrics.horizontalAdvance(day->text()), day->contentsRect().width());
            EXPECT_LE(metrics.height(), day->contentsRect().height());
        }
        const std::array<const QLabel *, 4> labels = {report.Label1, report.Label2, report.Label3,
                                                      report.Label4};
        for (const QLabel *label : labels) {
            SCOPED_TRACE(label->objectName().toStdString());
            EXPECT_TRUE(label->isVisible());
            EXPECT_TRUE(report.rect().contains(label->geometry()))
                << testing::PrintToString(label->geometry());
            for (const QWidget *other : std::initializer_list<const QWidget *>{
                     report.Magnifier, report.cmdPrint, report.LVS, report.Label1, report.Label2,
                     report.Label3, report.Label4})
                if (other != label) {
                    EXPECT_FALSE(label->geometry().intersects(other->geometry()))
                        << "overlaps " << other->objectName().toStdString() << " "
                        << testing::PrintToString(other->geometry());
                }
            if (oneRow || label == report.Label1 || label == report.Label3) {
                EXPECT_DOUBLE_EQ(Top(label), 180);
            }
        }
        if (!oneRow) {
            EXPECT_EQ(report.Label2->pos(),
                      QPoint(report.Label1->x(), report.Label1->geometry().bottom() + 1));
            EXPECT_EQ(report.Label4->pos(),
                      QPoint(report.Label3->x(), report.Label3->geometry().bottom() + 1));
        }
    }

    static bool ShowsAScrollBar(const platform::ListView &list)
    {
        return list.horizontalScrollBar()->isVisible() || list.verticalScrollBar()->isVisible();
    }

    // Both lists have room for all their rows and columns: once the events of the last change
    // have run, they show every row whole, with no scroll bar.
    static void ExpectAllRowsShownWithoutScrollBars(Report &report)
    {
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return !ShowsAScrollBar(*report.LVS) && !ShowsAScrollBar(*report.LVW); }));
        for (platform::ListView *list : {report.LVS, report.LVW}) {
            SCOPED_TRACE(list->objectName().toStdString());
            EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
            EXPECT_FALSE(list->verticalScrollBar()->isVisible());
            const QRect lastRow = list->visualItemRect(Row(*list, list->ItemCount()));
            EXPECT_TRUE(list->viewport()->rect().contains(lastRow))
                << "last row " << testing::PrintToString(lastRow) << " in "
                << testing::PrintToString(list->viewport()->rect());
        }
    }
};

TEST_F(ReportWindow, OpensAtTheMainWindowsTypeSizeWithItsDesignSettings)
{
    const struct
    {
        double mainSize;
        double size;
    } cases[] = {{8.25, 8}, {14, 14}, {8.5, 8}, {9.5, 10}, {10.5, 10}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mainSize);
        platform::SetFontSize(entry->Label1, c.mainSize);
        auto report = Loaded();
        EXPECT_EQ(report->windowTitle(), "Sales by Postcode Report");
        EXPECT_DOUBLE_EQ(FontSize(report.get()), c.size);
        for (QWidget *w : std::initializer_list<QWidget *>{report->Label1, report->Label2, report->Label3,
                                                           report->Label4, report->LVS, report->LVW})
            EXPECT_DOUBLE_EQ(FontSize(w), c.size) << w->objectName().toStdString();
        EXPECT_TRUE(report->LVS->font().bold());
        EXPECT_EQ(Tag(report->Magnifier), "0");
        EXPECT_EQ(report->Magnifier->toolTip(), "Magnify");
        EXPECT_EQ(report->cmdPrint->toolTip(), "");
        // Both lists open on their count column, the largest count first.
        EXPECT_EQ(report->LVS->SortKey(), 1);
        EXPECT_EQ(report->LVW->SortKey(), 2);
        EXPECT_EQ(report->LVS->SortOrder(), 1);
        EXPECT_EQ(report->LVW->SortOrder(), 1);
        EXPECT_EQ(report->LVW->headerItem()->text(1), "A Suburb for this postcode is...");
        EXPECT_EQ(report->LVS->headerItem()->text(0), "Metropolitan or Country Origin");
    }
}

// The region list shows every row whole, with no room to spare below the last: it is as tall as
// its rows need, whatever their number and the type. The postcode list starts 45 twips below it
// and ends 732 twips above the outer bottom edge, inside the window.
TEST_F(ReportWindow, RegionListIsAsTallAsItsRowsNeed)
{
    const struct
    {
        unsigned char size;
        int items;
    } cases[] = {{8, 0}, {8, 1}, {8, 5}, {8, 13}, {14, 13}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.size) << " pt, " << c.items << " items");
        auto report = Loaded();
        if (c.size != 8)
            report->ApplyFontSize(c.size);
        AddRegions(*report, c.items);
        input::ShowActive(report.get());
        ExpectRowsFillTheList(*report->LVS);
        EXPECT_NEAR(Top(report->LVW), Top(report->LVS) + 45 + Height(report->LVS), 2 * HalfPixel);
        EXPECT_NEAR(Top(report->LVW) + Height(report->LVW), report->OuterHeight() - 732, 3 * HalfPixel);
        EXPECT_LE(Top(report->LVW) + Height(report->LVW), Height(report.get()));
    }
}

TEST_F(ReportWindow, MagnifierSwitchesToLargeTypeAndBack)
{
    auto report = Loaded();
    input::ShowActive(report.get());
    const double height = report->OuterHeight();
    const double width = report->OuterWidth();
    const double labelHeight = Height(report->Label3);
    const std::array labels = {report->Label1, report->Label2, report->Label3, report->Label4};
    // Each label's left and width.
    std::array<std::pair<double, double>, 4> labelsBefore;
    for (std::size_t i = 0; i < labels.size(); ++i)
        labelsBefore[i] = {Left(labels[i]), Width(labels[i])};

    input::Click(report->Magnifier);
    EXPECT_EQ(Tag(report->Magnifier), "1");
    EXPECT_EQ(report->Magnifier->toolTip(), "Shrink");
    EXPECT_DOUBLE_EQ(FontSize(report.get()), 14);
    EXPECT_DOUBLE_EQ(FontSize(report->LVS), 14);
    EXPECT_TRUE(report->LVS->font().bold());
    EXPECT_NEAR(report->OuterHeight(), (height - 777) * 1.75 + 777, HalfPixel);
    EXPECT_NEAR(report->OuterWidth(), width * 1.75, HalfPixel);
    EXPECT_NEAR(Height(report->Label3), labelHeight * 1.75, HalfPixel);
    // The labels keep their top and grow with the type, moving right as they grow; the buttons
    // keep their size and move down.
    for (std::size_t i = 0; i < labels.size(); ++i) {
        SCOPED_TRACE(labels[i]->objectName().toStdString());
        EXPECT_DOUBLE_EQ(Top(labels[i]), 180);
        EXPECT_NEAR(Left(labels[i]), labelsBefore[i].first * 1.75, HalfPixel);
        EXPECT_NEAR(Width(labels[i]), labelsBefore[i].second * 1.75, HalfPixel);
    }
    for (QWidget *button : {report->Magnifier, report->cmdPrint}) {
        EXPECT_DOUBLE_EQ(Width(button), 615);
        EXPECT_DOUBLE_EQ(Height(button), 555);
        EXPECT_DOUBLE_EQ(Top(button), 105);
    }
    EXPECT_NEAR(Left(report->Magnifier), Left(report->LVW) + Width(report->LVW) - 616, HalfPixel);
    EXPECT_NEAR(Left(report->cmdPrint), Left(report->Magnifier) - 616, HalfPixel);
    ExpectRowsFillTheList(*report->LVS);

    input::Click(report->Magnifier);
    EXPECT_EQ(Tag(report->Magnifier), "0");
    EXPECT_EQ(report->Magnifier->toolTip(), "Magnify");
    EXPECT_DOUBLE_EQ(FontSize(report.get()), 8);
    EXPECT_NEAR(report->OuterHeight(), height, 4 * HalfPixel);
    EXPECT_NEAR(report->OuterWidth(), width, 4 * HalfPixel);
    ExpectRowsFillTheList(*report->LVS);
}

// Both days of the period show their whole text, at normal and at large type, in the long date
// of whatever language the regional settings give: English dates keep the designed row, longer
// ones go on two rows, and nothing lies under the buttons, over the region list or over another
// label.
TEST_F(ReportWindow, BothDaysOfThePeriodShowWhole)
{
    const struct
    {
        const char *locale;
        QDate first, last;
        // "From:", its day, "To:" and its day on the designed row; otherwise "To:" and its day on a
        // second row
        bool oneRow;
    } cases[] = {
        // The longest English long dates: "Wednesday, 30 September 2026" and, as
        // "Wednesday, September 30, 2026", in the United States.
        {"en_AU", QDate(2026, 9, 30), QDate(2026, 12, 30), true},
        {"en_US", QDate(2026, 9, 16), QDate(2026, 9, 30), true},
        {"de_DE", QDate(2026, 9, 10), QDate(2026, 12, 30), true},
        {"pt_BR", QDate(2026, 11, 16), QDate(2026, 12, 30), false},
        {"mn_MN", QDate(2026, 9, 30), QDate(2026, 12, 15), false},
        // The widest long date of the Latin-script languages.
        {"kde_TZ", QDate(2026, 9, 30), QDate(2026, 12, 11), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.locale);
        const QLocale previous;
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        const auto restoreLocale = qScopeGuard([&] { QLocale::setDefault(previous); });
        shown.clear();
        Store(QDateTime(c.first, QTime(9, 0)), 2000);
        Store(QDateTime(c.last, QTime(17, 0)), 3000);
        SetRange(QDateTime(c.first, QTime(0, 0)), QDateTime(c.last, QTime(23, 59, 59)));
        std::vector<QRect> atFirst, shrunk;
        onShow = [&](Report &report) {
            input::ShowActive(&report);
            EXPECT_EQ(report.Label3->text(), QLocale().toString(c.first, QLocale::LongFormat));
            EXPECT_EQ(report.Label4->text(), QLocale().toString(c.last, QLocale::LongFormat));
            {
                SCOPED_TRACE("normal type");
                ExpectDaysWhole(report, c.oneRow);
                atFirst = LabelPlaces(report);
            }
            input::Click(report.Magnifier);
            ASSERT_DOUBLE_EQ(FontSize(&report), 14);
            {
                SCOPED_TRACE("large type");
                ExpectDaysWhole(report, c.oneRow);
            }
            input::Click(report.Magnifier);
            ASSERT_DOUBLE_EQ(FontSize(&report), 8);
            shrunk = LabelPlaces(report);
        };
        AnalyseSales_Click();
        ASSERT_EQ(shown.size(), 1u);
        // Shrunk back, the labels stand where they stood when the window opened.
        EXPECT_EQ(shrunk, atFirst);
    }
}

// A window made narrower than the designed row of the period needs puts "To:" and the last day on
// a second row, not under the buttons as they move left with the window's edge; made wide again,
// it has the designed row again.
TEST_F(ReportWindow, ANarrowWindowPutsTheLastDayOnASecondRow)
{
    auto report = Loaded();
    report->Label3->setText(QStringLiteral("Wednesday, 30 September 2026"));
    report->Label4->setText(QStringLiteral("Wednesday, 30 December 2026"));
    input::ShowActive(report.get());
    const QSize size = report->size();
    const std::vector<QRect> atFirst = LabelPlaces(*report);
    ExpectDaysWhole(*report, true);
    ResizeAsTheWindowManagerDoes(*report, QSize(size.width() - 60, size.height()));
    ExpectDaysWhole(*report, false);
    ResizeAsTheWindowManagerDoes(*report, size);
    ExpectDaysWhole(*report, true);
    EXPECT_EQ(LabelPlaces(*report), atFirst);
}

// Magnified and shrunk back, the window lays its lists out as it opened, however many regions
// it lists: the postcode list is never left out of sight under the region list.
TEST_F(ReportWindow, MagnifiedAndShrunkTheListsAreAsTheyOpened)
{
    const struct
    {
        int regions;
        bool openedMagnified;
    } cases[] = {{5, false}, {10, false}, {11, false}, {13, false}, {13, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.regions) +
                     (c.openedMagnified ? " regions, opened magnified" : " regions"));
        platform::SetFontSize(entry->Label1, c.openedMagnified ? 14 : 8.25);
        auto report = Loaded();
        AddRegions(*report, c.regions);
        AddPostcodes(*report);
        input::ShowActive(report.get());
        const auto lists = [&report] {
            return std::array{Top(report->LVS), Height(report->LVS), Top(report->LVW), Height(report->LVW)};
        };
        // At normal type, whichever way the window opened.
        if (c.openedMagnified) {
            input::Click(report->Magnifier);
            input::Click(report->Magnifier);
        }
        const auto atFirst = lists();
        ASSERT_GT(atFirst[3], 0);
        input::Click(report->Magnifier);
        EXPECT_GT(Height(report->LVW), 0) << "magnified";
        input::Click(report->Magnifier);
        const auto shrunk = lists();
        for (std::size_t i = 0; i < atFirst.size(); ++i)
            EXPECT_NEAR(shrunk[i], atFirst[i], 2 * HalfPixel) << "top and height of LVS, then of LVW: " << i;
        EXPECT_TRUE(report->LVW->isVisible());
    }
}

TEST_F(ReportWindow, OpenedMagnifiedItsFirstClickKeepsTheSize)
{
    platform::SetFontSize(entry->Label1, 14);
    auto report = Loaded();
    EXPECT_EQ(Tag(report->Magnifier), "0");
    const double height = report->OuterHeight();
    report->Magnifier_Click();
    EXPECT_EQ(Tag(report->Magnifier), "1");
    EXPECT_DOUBLE_EQ(FontSize(report.get()), 14);
    EXPECT_DOUBLE_EQ(report->OuterHeight(), height);
    report->Magnifier_Click();
    EXPECT_EQ(Tag(report->Magnifier), "0");
    EXPECT_DOUBLE_EQ(FontSize(report.get()), 8);
}

TEST_F(ReportWindow, MagnifierDoesNothingWhileMaximizedOrMinimized)
{
    for (const Qt::WindowState state : {Qt::WindowMaximized, Qt::WindowMinimized}) {
        auto report = Loaded();
        report->setWindowState(state);
        const double height = report->OuterHeight();
        report->Magnifier_Click();
        EXPECT_EQ(Tag(report->Magnifier), "0") << state;
        EXPECT_EQ(report->Magnifier->toolTip(), "Magnify");
        EXPECT_DOUBLE_EQ(FontSize(report.get()), 8);
        EXPECT_DOUBLE_EQ(report->OuterHeight(), height);
    }
}

TEST_F(ReportWindow, AShortWindowKeepsTheListsHeights)
{
    auto report = Loaded();
    AddRegions(*report, 3);
    report->show();
    QCoreApplication::processEvents();
    const double lvsTop = Top(report->LVS), lvsHeight = Height(report->LVS);
    const double lvwTop = Top(report->LVW), lvwHeight = Height(report->LVW);
    // The outer height no longer exceeds the postcode list's top by more than 777 twips.
    report->SetOuterHeight(lvwTop + 700);
    EXPECT_DOUBLE_EQ(Top(report->LVS), lvsTop);
    EXPECT_DOUBLE_EQ(Height(report->LVS), lvsHeight);
    EXPECT_DOUBLE_EQ(Top(report->LVW), lvwTop);
    EXPECT_DOUBLE_EQ(Height(report->LVW), lvwHeight);
    // Widths and the buttons still follow the window.
    report->SetOuterWidth(5000);
    EXPECT_NEAR(Width(report->LVW), 5000 - 3 * 60 - 111, HalfPixel);
    EXPECT_DOUBLE_EQ(Width(report->LVS), Width(report->LVW));
    EXPECT_NEAR(Left(report->Magnifier), 60 + Width(report->LVW) - 616, HalfPixel);
}

TEST_F(ReportWindow, ANarrowWindowKeepsTheColumnsThatNoLongerFit)
{
    auto report = Loaded();
    report->show();
    QCoreApplication::processEvents();
    const auto columns = [&report] {
        return std::array{report->LVW->ColumnWidth(1), report->LVW->ColumnWidth(2),
                          report->LVW->ColumnWidth(3), report->LVS->ColumnWidth(1),
                          report->LVS->ColumnWidth(2)};
    };
    // Wide enough for all: the town and region columns take what the others leave.
    report->SetOuterWidth(9000);
    auto wide = columns();
    EXPECT_NEAR(wide[1], Width(report->LVW) - wide[0] - wide[2] - 387, 2 * HalfPixel);
    EXPECT_NEAR(wide[3], Width(report->LVS) - wide[4] - 88, 2 * HalfPixel);
    // Too narrow for the other columns: the town and region columns keep their widths.
    for (const double outer : {2000.0, 200.0, 0.0}) {
        SCOPED_TRACE(outer);
        report->SetOuterWidth(outer);
        EXPECT_EQ(columns(), wide);
        EXPECT_GE(Width(report->LVW), 0);
    }
    // The window goes on working.
    report->Magnifier_Click();
    EXPECT_EQ(Tag(report->Magnifier), "1");
}

TEST_F(ReportWindow, ARegionListTallerThanTheWindowLeavesThePostcodeListEmptyHigh)
{
    auto report = Loaded();
    AddRegions(*report, 40);
    input::ShowActive(report.get());
    ExpectRowsFillTheList(*report->LVS);
    EXPECT_GT(report->LVS->height(), report->height());
    EXPECT_DOUBLE_EQ(Height(report->LVW), 0);
    // Shrinking a very short window at large type leaves the region list no height either.
    report->SetOuterHeight(1500);
    report->ApplyFontSize(14);
    EXPECT_GE(Height(report->LVS), 0);
}

// The window made narrow (dragged, or at once) and brought back: the lists lay out again for the
// room they have, and leave no scroll bar behind that only the narrow window needed.
TEST_F(ReportWindow, ListsLeaveNoScrollBarsBehindAfterANarrowWindow)
{
    const struct
    {
        const char *name;
        int regions;
        bool magnified;
        std::vector<QSize> steps; // window sizes in pixels; 0 keeps the width or height it opened at
    } cases[] = {
        {"narrow and back", 5, false, {{120, 0}, {0, 0}}},
        {"dragged narrow and back", 5, false, {{350, 0}, {250, 0}, {120, 0}, {250, 0}, {350, 0}, {0, 0}}},
        {"narrow and short, then back", 5, false, {{120, 160}, {0, 0}}},
        {"narrow, then wider than before", 5, false, {{120, 0}, {0, 0}, {700, 560}}},
        {"every region, narrow and back", 13, false, {{120, 0}, {0, 0}}},
        {"magnified, narrow and back", 5, true, {{120, 0}, {0, 0}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto report = Loaded();
        AddRegions(*report, c.regions);
        AddPostcodes(*report);
        input::ShowActive(report.get());
        if (c.magnified)
            input::Click(report->Magnifier);
        const QSize openedSize = report->size();
        ExpectAllRowsShownWithoutScrollBars(*report);

        bool scrolled = false;
        for (const QSize step : c.steps) {
            ResizeAsTheWindowManagerDoes(*report, QSize(step.width() ? step.width() : openedSize.width(),
                                                        step.height() ? step.height() : openedSize.height()));
            scrolled = scrolled || report->LVS->horizontalScrollBar()->isVisible();
        }
        EXPECT_TRUE(scrolled) << "the narrow window left the region list room for its columns";
        ExpectAllRowsShownWithoutScrollBars(*report);
    }
}

// The rows and the header's arrow as the clerk sees them, when the window opens and after the
// clicks on the column headers.
TEST_F(ReportWindow, ColumnClicksSortAndReverse)
{
    enum List { Postcodes, Regions };
    constexpr Qt::SortOrder Up = Qt::AscendingOrder, Down = Qt::DescendingOrder;
    const struct
    {
        const char *name;
        List list;
        std::vector<int> clicks;
        QStringList firstColumn;
        int arrowColumn; // counted from 1
        Qt::SortOrder arrow;
    } cases[] = {
        {"by count, largest first", Postcodes, {}, {"800", "2000", "2480", "810"}, 3, Down},
        {"count again: ascending", Postcodes, {3}, {"810", "2480", "2000", "800"}, 3, Up},
        {"count twice more", Postcodes, {3, 3}, {"800", "2000", "2480", "810"}, 3, Down},
        {"postcode: by its text", Postcodes, {1}, {"2000", "2480", "800", "810"}, 1, Up},
        {"postcode again: descending", Postcodes, {1, 1}, {"810", "800", "2480", "2000"}, 1, Down},
        {"town, ascending", Postcodes, {1, 1, 2}, {"810", "800", "2480", "2000"}, 2, Up},
        {"regions by count, largest first",
         Regions,
         {},
         {"\u00A0SA", "\u00A0NT", "\u00A0NSW", "\u00A0VIC"},
         2,
         Down},
        {"regions by count, again", Regions, {2}, {"\u00A0VIC", "\u00A0NSW", "\u00A0NT", "\u00A0SA"}, 2, Up},
        {"regions by label", Regions, {1}, {"\u00A0NSW", "\u00A0NT", "\u00A0SA", "\u00A0VIC"}, 1, Up},
        {"regions by label, descending",
         Regions,
         {1, 1},
         {"\u00A0VIC", "\u00A0SA", "\u00A0NT", "\u00A0NSW"},
         1,
         Down},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto report = Loaded();
        AddPostcodes(*report);
        for (const auto &[label, count] : {std::pair{2, " 5"}, {1, " 9"}, {5, "10"}, {3, " 2"}})
            report->LVS->AddItem(RegionLabelOf(label))->setText(1, count);
        input::ShowActive(report.get());
        platform::ListView &list = c.list == Postcodes ? *report->LVW : *report->LVS;
        for (const int column : c.clicks)
            ClickHeader(list, column);
        EXPECT_EQ(Column(list, 0), c.firstColumn);
        EXPECT_EQ(list.header()->sortIndicatorSection(), c.arrowColumn - 1);
        EXPECT_EQ(list.header()->sortIndicatorOrder(), c.arrow);
    }
}

TEST_F(ReportWindow, ClicksOnTheBackgroundAndTheLabelsClearEverySelection)
{
    const struct
    {
        const char *target;
        bool clears;
    } cases[] = {
        {"background", true}, {"Label1", true},      {"Label2", true},      {"Label3", true},
        {"Label4", true},     {"LVW header", false}, {"LVS header", false}, {"Magnifier", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.target);
        auto report = Loaded();
        AddPostcodes(*report);
        AddRegions(*report, 3);
        input::ShowActive(report.get());
        // Every row of both lists, the first and the last of each included.
        for (platform::ListView *list : {report->LVS, report->LVW})
            for (int i = 1; i <= list->ItemCount(); ++i)
                Row(*list, i)->setSelected(true);
        const int all = report->LVS->ItemCount() + report->LVW->ItemCount();
        ASSERT_EQ(Selected(*report), all);
        const QString target = c.target;
        if (target == "background") {
            ASSERT_EQ(report->childAt(QPoint(2, 2)), nullptr);
            input::Click(report.get(), QPoint(2, 2));
        } else if (target == "LVW header") {
            ClickHeader(*report->LVW, 1);
        } else if (target == "LVS header") {
            ClickHeader(*report->LVS, 1);
        } else {
            input::Click(report->findChild<QWidget *>(target));
        }
        EXPECT_EQ(Selected(*report), c.clears ? 0 : all);
    }
}

// Escape, wherever the focus is, leaves the window open with its selections and sort: it closes
// with its close box only.
TEST_F(ReportWindow, EscapeLeavesTheWindowOpenWithItsSelectionsAndSort)
{
    const char *focus[] = {"LVW", "LVS", "Magnifier", "cmdPrint"};
    for (const char *name : focus) {
        SCOPED_TRACE(name);
        auto report = Loaded();
        AddPostcodes(*report);
        AddRegions(*report, 3);
        input::ShowActive(report.get());
        ClickHeader(*report->LVW, 1);
        Row(*report->LVW, 2)->setSelected(true);
        report->findChild<QWidget *>(name)->setFocus();
        input::Key(report.get(), Qt::Key_Escape);
        QCoreApplication::processEvents();
        EXPECT_TRUE(report->isVisible());
        EXPECT_EQ(Selected(*report), 1);
        EXPECT_EQ(report->LVW->SortKey(), 0);
        EXPECT_EQ(Column(*report->LVW, 0), (QStringList{"2000", "2480", "800", "810"}));
    }
}

// Shown modal as the analysis shows it: Escape leaves it open, the close box closes it.
TEST_F(ReportWindow, ModalWindowClosesWithItsCloseBoxOnly)
{
    auto report = Loaded();
    AddPostcodes(*report);
    bool wasActive = false, openAfterEscape = false;
    // What the modal window does is recorded here and checked once it is closed: it is closed
    // whatever happened, so that a failure cannot leave the test waiting in it.
    QTimer::singleShot(0, [&] {
        report->raise();
        report->activateWindow();
        wasActive = QTest::qWaitForWindowActive(report.get());
        if (wasActive) {
            input::Key(report.get(), Qt::Key_Escape);
            QCoreApplication::processEvents();
            openAfterEscape = report->isVisible();
        }
        report->close();
    });
    report->exec();
    ASSERT_TRUE(wasActive);
    EXPECT_TRUE(openAfterEscape);
    EXPECT_FALSE(report->isVisible());
}

} // namespace
