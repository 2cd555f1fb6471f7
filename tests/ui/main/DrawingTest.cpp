#include "EntryFixture.h"
#include "QtPrinters.h"
#include "WindowInput.h"

#include "ui/main/Helper.h"

#include <QImage>
#include <QMenuBar>

namespace {

using Drawing = EntryFixture;

// Whether some pixel of an area is drawn in a colour close to the given one.
bool AnyPixelNear(const QImage &image, const QRect &area, const QColor &colour, int tolerance)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            if (!image.rect().contains(x, y))
                continue;
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) <= tolerance &&
                std::abs(c.green() - colour.green()) <= tolerance &&
                std::abs(c.blue() - colour.blue()) <= tolerance)
                return true;
        }
    return false;
}

// The caption "Analyse" sits on the frame's top border inside the frame, and the border runs
// above "FROM:" and "TO:" rather than through them, at normal and at large type.
TEST_F(Drawing, TheFramesCaptionIsOnItsTopBorderAndTheBorderClearsTheLabels)
{
    input::ShowActive(entry);
    input::Click(entry->menuBar(), entry->Analyse);
    for (const char *size : {"normal", "magnified"}) {
        SCOPED_TRACE(size);
        if (QString(size) == "magnified")
            input::Click(entry->Magnifier);
        platform::Frame *frame = entry->Frame2;
        EXPECT_EQ(frame->Caption(), "Analyse");
        const QRect caption = frame->CaptionRect();
        EXPECT_TRUE(frame->rect().contains(caption)) << caption.x() << "," << caption.y();
        EXPECT_LE(caption.top(), frame->BorderTop());
        EXPECT_GE(caption.bottom(), frame->BorderTop());
        for (QLabel *label : {entry->Label6, entry->Label7}) {
            EXPECT_LT(frame->BorderTop(), label->y()) << label->text().toStdString();
            EXPECT_FALSE(caption.intersects(label->geometry())) << label->text().toStdString();
        }
        // Drawn there: the caption's text inside its rectangle, and the border beside it.
        const QImage image = frame->grab().toImage();
        EXPECT_TRUE(AnyPixelNear(image, caption, frame->palette().color(QPalette::WindowText), 60));
        EXPECT_TRUE(AnyPixelNear(image, QRect(caption.right() + 4, frame->BorderTop(), 20, 1),
                                 frame->palette().color(QPalette::Mid), 10));
    }
}

// The help window's lines end inside the pictures of the main window, drawn over them.
TEST_F(Drawing, TheHelpWindowsLinesAreDrawnOverThePictures)
{
    input::ShowActive(entry);
    input::Click(entry->menuBar(), entry->Help);
    Helper *help = Helper::Existing();
    ASSERT_NE(help, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
    // The lines and the pictures lie on the window's page, the lines above the pictures.
    const QObjectList stacking = help->LinesLayer->parentWidget()->children();
    EXPECT_EQ(help->Image1->parentWidget(), help->LinesLayer->parentWidget());
    EXPECT_EQ(help->Image2->parentWidget(), help->LinesLayer->parentWidget());
    const qsizetype lines = stacking.indexOf(help->LinesLayer);
    EXPECT_GT(lines, stacking.indexOf(help->Image1));
    EXPECT_GT(lines, stacking.indexOf(help->Image2));
    EXPECT_TRUE(help->LinesLayer->geometry().contains(help->Image1->geometry()));
    EXPECT_TRUE(help->LinesLayer->geometry().contains(help->Image2->geometry()));
    EXPECT_TRUE(help->LinesLayer->testAttribute(Qt::WA_TransparentForMouseEvents));

    // Points near the ends of two red lines, one inside each picture.
    const QImage image = help->grab().toImage();
    const struct
    {
        QWidget *picture;
        double x, y; // twips
    } ends[] = {{help->Image1, 1662, 1632}, {help->Image2, 3396, 6324}};
    for (const auto &end : ends) {
        const QPoint at(static_cast<int>(end.x / platform::TwipsPerPixel),
                        static_cast<int>(end.y / platform::TwipsPerPixel));
        ASSERT_TRUE(end.picture->geometry().contains(at)) << end.picture->objectName().toStdString();
        EXPECT_TRUE(AnyPixelNear(image, QRect(at - QPoint(2, 2), QSize(5, 5)), QColor(255, 0, 0), 40))
            << at.x() << "," << at.y();
    }
    delete help;
}

} // namespace
