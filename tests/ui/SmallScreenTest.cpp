// The windows on a screen smaller than they are at their largest: this program's screen (see
// CMakeLists.txt) is 640 x 480 pixels, away from the origin of the window system's coordinates.
// Whatever the program opens, magnifies, grows or moves keeps its frame inside the screen's
// available area, and its controls inside the window.
#include "QtPrinters.h"
#include "ScopedSetting.h"
#include "Waiting.h"
#include "WindowInput.h"
#include "analysis/AnalysisFixture.h"
#include "platform/Runtime.h"
#include "platform/gui/DesktopServices.h"
#include "platform/gui/Geometry.h"
#include "ui/main/About.h"
#include "ui/main/Helper.h"

#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <cmath>
#include <vector>

namespace {

using platform::FontSize;
using platform::ToPixels;

QRect Area(const QWidget *window)
{
    return window->screen()->availableGeometry();
}

// A shown window lies inside the screen's available area, its frame included.
void ExpectOnTheScreen(const QWidget *window)
{
    ASSERT_TRUE(window->isVisible());
    // The platform draws a frame around the window, which must be counted.
    ASSERT_NE(window->frameGeometry(), window->geometry());
    EXPECT_TRUE(Area(window).contains(window->frameGeometry()))
        << window->objectName().toStdString() << " " << testing::PrintToString(window->frameGeometry())
        << " on " << testing::PrintToString(Area(window));
}

// Each control is shown whole inside its window, and so on the screen.
void ExpectWhole(const QWidget *window, const std::vector<const QWidget *> &controls)
{
    for (const QWidget *control : controls) {
        SCOPED_TRACE(control->objectName().toStdString());
        EXPECT_TRUE(control->isVisibleTo(window));
        const QRect within(control->mapTo(window, QPoint(0, 0)), control->size());
        EXPECT_TRUE(window->rect().contains(within))
            << testing::PrintToString(within) << " in " << testing::PrintToString(window->rect());
    }
}

// Moves a shown window, frame included, to the bottom right corner of the screen, as far as it
// fits, as the clerk may have put it.
void MoveToTheCorner(QWidget *window)
{
    const QRect area = Area(window);
    const QRect frame = window->frameGeometry();
    window->move(area.right() + 1 - std::min(frame.width(), area.width() / 2),
                 area.bottom() + 1 - std::min(frame.height(), area.height() / 2));
    ASSERT_FALSE(Area(window).contains(window->frameGeometry()));
}

class SmallScreen : public AnalysisFixture
{
protected:
    void SetUp() override
    {
        AnalysisFixture::SetUp();
        previousAbout = ShowAboutModal;
        // Entries of today, so that "Analyse This!" grows the window and the analysis counts.
        Store(clock, 800);
        Store(clock, 2000);
        ASSERT_NO_FATAL_FAILURE(input::ShowActive(entry));
    }

    void TearDown() override
    {
        ShowAboutModal = previousAbout;
        delete Helper::Existing();
        AnalysisFixture::TearDown();
    }

    // The main window's controls that the clerk uses, compact, and with the analysis panel.
    std::vector<const QWidget *> TopRow() const
    {
        return {entry->Label1,   entry->Code_Text, entry->Label5,
                entry->TownList, entry->cmdEnter,  entry->Magnifier};
    }
    std::vector<const QWidget *> AnalysisPanel() const
    {
        return {entry->Frame2, entry->From_Date, entry->To_Date, entry->Progress, entry->AnalyseSales};
    }

    // The report window's controls.
    static std::vector<const QWidget *> ReportControls(const Report &report)
    {
        return {report.Label1,    report.Label2,   report.Label3, report.Label4,
                report.Magnifier, report.cmdPrint, report.LVS,    report.LVW};
    }

    // The main window's outer width at a type size, in pixels, as the magnifier's rule makes it.
    double MainWidthAt(double type) const
    {
        return (entry->OuterWidth() * type / FontSize(entry) - Entry::NonClientWidth) /
               platform::TwipsPerPixel;
    }

    std::function<void(About &)> previousAbout;
};

TEST_F(SmallScreen, TheMainWindowMagnifiedAndGrownStaysWholeOnTheScreen)
{
    {
        SCOPED_TRACE("opened");
        ExpectOnTheScreen(entry);
    }
    // At large type the window would be wider than the screen.
    ASSERT_GT(MainWidthAt(14), Area(entry).width());
    ASSERT_NO_FATAL_FAILURE(MoveToTheCorner(entry));

    input::Click(entry->Magnifier);
    {
        SCOPED_TRACE("magnified");
        EXPECT_EQ(entry->Magnifier->toolTip(), "Shrink");
        // The type is as large as the screen has room for: larger than normal, and a size
        // larger would not fit.
        const double type = FontSize(entry->Label1);
        EXPECT_GT(type, 8.25);
        EXPECT_LT(type, 14);
        EXPECT_EQ(type, std::floor(type));
        EXPECT_GT(MainWidthAt(type + 1) + entry->frameGeometry().width() - entry->width(),
                  Area(entry).width());
        ExpectOnTheScreen(entry);
        ExpectWhole(entry, TopRow());
    }

    input::Click(entry->menuBar(), entry->Analyse);
    ASSERT_EQ(entry->Analyse->text(), "Roll Up");
    {
        SCOPED_TRACE("magnified and grown");
        ExpectOnTheScreen(entry);
        ExpectWhole(entry, TopRow());
        ExpectWhole(entry, AnalysisPanel());
    }

    input::Click(entry->Magnifier);
    {
        SCOPED_TRACE("grown and shrunk");
        EXPECT_EQ(FontSize(entry->Label1), 8);
        ExpectOnTheScreen(entry);
        ExpectWhole(entry, AnalysisPanel());
    }

    // Magnified while grown: the grown window takes the room.
    ASSERT_NO_FATAL_FAILURE(MoveToTheCorner(entry));
    input::Click(entry->Magnifier);
    {
        SCOPED_TRACE("grown and magnified");
        EXPECT_GT(FontSize(entry->Label1), 8);
        ExpectOnTheScreen(entry);
        ExpectWhole(entry, TopRow());
        ExpectWhole(entry, AnalysisPanel());
    }
}

// The report opens at the main window's magnification, larger than the screen at that type: it
// takes the available area, with every control inside it. Its own magnifier keeps it there, and
// shrunk, it has the size it would have opened with at normal type.
TEST_F(SmallScreen, TheReportOpensWholeOnTheScreenAndItsMagnifierKeepsItThere)
{
    input::Click(entry->Magnifier);
    input::Click(entry->menuBar(), entry->Analyse);
    ASSERT_EQ(entry->Analyse->text(), "Roll Up");
    const double mainType = FontSize(entry->Label1);
    QSize normalSize;
    {
        Report normal;
        normal.ApplyFontSize(8);
        normalSize = normal.size();
    }
    bool checked = false;
    onShow = [&](Report &report) {
        checked = true;
        {
            SCOPED_TRACE("opened");
            EXPECT_DOUBLE_EQ(FontSize(&report), std::nearbyint(mainType));
            // At that type the report is larger than the screen.
            EXPECT_GT(ToPixels(report.ScaledOuterHeight() - Report::NonClientHeight), report.height());
            ExpectOnTheScreen(&report);
            ExpectWhole(&report, ReportControls(report));
        }
        MoveToTheCorner(&report);
        input::Click(report.Magnifier);
        {
            SCOPED_TRACE("magnified");
            EXPECT_DOUBLE_EQ(FontSize(&report), 14);
            ExpectOnTheScreen(&report);
            ExpectWhole(&report, ReportControls(report));
        }
        input::Click(report.Magnifier);
        {
            SCOPED_TRACE("shrunk");
            EXPECT_DOUBLE_EQ(FontSize(&report), 8);
            // Each rescaling rounds to whole pixels.
            EXPECT_NEAR(report.width(), normalSize.width(), 2);
            EXPECT_NEAR(report.height(), normalSize.height(), 2);
            ExpectOnTheScreen(&report);
            ExpectWhole(&report, ReportControls(report));
        }
    };
    input::Click(entry->AnalyseSales);
    ASSERT_TRUE(checked);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].regions.size(), 2u);
}

// At normal type the report fits: it opens at its designed size, and magnified and shrunk again
// it comes back to it.
TEST_F(SmallScreen, TheReportKeepsItsDesignedSizeWhereItFits)
{
    Report report;
    report.Form_Load();
    const QSize designed = report.size();
    EXPECT_EQ(designed, QSize(ToPixels(report.ScaledOuterWidth() - Report::NonClientWidth),
                              ToPixels(report.ScaledOuterHeight() - Report::NonClientHeight)));
    ASSERT_NO_FATAL_FAILURE(input::ShowActive(&report));
    ExpectOnTheScreen(&report);
    EXPECT_EQ(report.size(), designed);
    input::Click(report.Magnifier);
    EXPECT_LT(report.width(), std::lround(designed.width() * 1.75));
    ExpectOnTheScreen(&report);
    input::Click(report.Magnifier);
    EXPECT_EQ(report.size(), designed);
    ExpectOnTheScreen(&report);
}

// The About window opens over the main window, which stands in the corner of the screen: it is
// moved to fit.
TEST_F(SmallScreen, TheAboutWindowOpensOnTheScreen)
{
    ASSERT_NO_FATAL_FAILURE(MoveToTheCorner(entry));
    bool shownAbout = false;
    ShowAboutModal = [&](About &about) {
        QTimer::singleShot(0, &about, [&] {
            shownAbout = true;
            ExpectOnTheScreen(&about);
            ExpectWhole(&about, {about.Text1, about.Frame1, about.Picture1, about.Text2});
            about.close();
        });
        about.exec();
    };
    input::Click(entry->menuBar(), entry->Copyright);
    EXPECT_TRUE(shownAbout);
}

// The help window is taller than the screen: it takes the available area, and its page scrolls
// up and down, its whole width in view.
TEST_F(SmallScreen, TheHelpWindowTakesTheScreenAndScrolls)
{
    input::Click(entry->menuBar(), entry->Help);
    Helper *help = Helper::Existing();
    ASSERT_NE(help, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
    ASSERT_GT(ToPixels(9405), Area(help).height());
    ExpectOnTheScreen(help);
    auto *page = help->findChild<QScrollArea *>(QStringLiteral("Page"));
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->verticalScrollBar()->isVisible());
    EXPECT_FALSE(page->horizontalScrollBar()->isVisible());
    EXPECT_EQ(page->verticalScrollBar()->maximum(), page->widget()->height() - page->viewport()->height());
    EXPECT_EQ(page->viewport()->width(), page->widget()->width());
}

// A message box opened over the main window in the corner of the screen, with a title and a text
// wider than the screen, is moved to fit and is no wider than the screen. One that fits comes up
// over the main window, as far into the corner as the screen allows.
TEST_F(SmallScreen, MessageBoxesOpenOnTheScreen)
{
    const ScopedMessageHandler messageHandler(nullptr);
    platform::InstallDesktopServices();
    ASSERT_NO_FATAL_FAILURE(MoveToTheCorner(entry));
    const QString longTitle = QStringLiteral("Incomplete Town Entry ") + QString(60, QLatin1Char('x'));
    const struct
    {
        const char *what;
        QString title, text;
        bool fits;
    } cases[] = {
        {"a short one", QStringLiteral("Incorrect Postcode Entry"),
         QStringLiteral("No such postcode in Australia!"), true},
        {"a long title", longTitle, QStringLiteral("Check the dropdown list for the town of Nowhere"), false},
        {"a long text", QStringLiteral("Kestrova"), QString(300, QLatin1Char('x')), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        bool boxShown = false;
        OnceTheTimersRun(qApp, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            boxShown = true;
            ExpectOnTheScreen(box);
            const QRect over = entry->frameGeometry().intersected(Area(entry));
            const QRect at = box->frameGeometry();
            if (c.fits) {
                EXPECT_TRUE(over.contains(at.center()))
                    << testing::PrintToString(at) << " over " << testing::PrintToString(over);
                // As far into the corner as the screen allows.
                EXPECT_EQ(at.bottomRight(), Area(entry).bottomRight());
            }
            box->done(QMessageBox::Ok);
        });
        platform::MsgBox(c.text, platform::vbInformation, c.title);
        EXPECT_TRUE(boxShown);
    }
}

} // namespace
