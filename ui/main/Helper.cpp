/*
 * Shows an illustrated help page in one window that is built on demand. The constructor lays out a
 * page of fixed size in twips: two pictures of the main window, then the numbered captions and
 * notes, and last a transparent layer that draws lines from the notes to the pictures. The
 * pictures are painted from temporary Entry windows, so they follow the real layout of the main
 * window. Show reuses the open window or makes a new one, and an accepted close is passed on to
 * Entry, which decides whether the program ends.
 */
#include "ui/main/Helper.h"

#include "platform/gui/Geometry.h"
#include "platform/gui/ScreenKeeping.h"
#include "ui/main/Entry.h"
#include "ui/main/Pictures.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPainter>

using namespace platform;

// Becomes null by itself when the window is deleted, whether by closing or by Release, so no stale
// pointer is left for Show to use.
QPointer<Helper> Helper::instance_;

namespace {

// A picture of the main window as built, compact or expanded, with a title bar above it,
// brought to the given size.
QPixmap MainWindowPicture(bool expanded, const QSize &size)
{
    Entry window;
    if (expanded) {
        // The fixed part is taken off before the growth and added back after it. Were it 800
        // twips, the height would be (1395 - 800) * 3.8 + 800 = 3061.
        window.SetOuterHeight((Entry::CompactOuterHeight - FixedOuterHeight) * Entry::GrowFactor +
                              FixedOuterHeight);
        window.Analyse->setText(QStringLiteral("Roll Up"));
    } else {
        window.SetOuterHeight(Entry::CompactOuterHeight);
    }
    // This window is never shown, so the polishing that normally comes with showing is asked for
    // before the picture is taken.
    window.ensurePolished();
    // The window is grabbed in the screen's device pixels and drawn here in the window's own:
    // at a scale factor of 2, its picture would otherwise fill a quarter of the frame.
    const QPixmap body = window.grab();
    const qreal ratio = body.devicePixelRatio();
    const QSize logical = body.deviceIndependentSize().toSize();
    // Grabbing a widget leaves out the frame drawn by the system, so a title bar 18 units high is
    // painted by hand above the body.
    const int titleHeight = 18;
    // A body of 400 by 90 at a ratio of 2 needs a pixmap of 800 by 216 pixels. With the ratio set
    // on it, the painter below still works in 400 by 108.
    QPixmap picture(QSize(logical.width(), logical.height() + titleHeight) * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::white);
    QPainter p(&picture);
    const int width = logical.width();
    p.fillRect(0, 0, width, titleHeight, QColor(10, 36, 106));
    p.drawPixmap(2, 1, Pictures::PostageStamp().pixmap(16, 16));
    p.setPen(Qt::white);
    p.setFont(DesignFont(8.25, true));
    // The title keeps 22 units clear at either side: the icon ends at 18, and the close box starts
    // 18 from the right edge.
    p.drawText(QRect(22, 0, width - 44, titleHeight), Qt::AlignVCenter, window.windowTitle());
    p.fillRect(width - 18, 2, 16, 14, QColor(212, 208, 200));
    p.setPen(Qt::black);
    p.drawText(QRect(width - 18, 2, 16, 14), Qt::AlignCenter, QStringLiteral("x"));
    p.drawPixmap(0, titleHeight, body);
    p.end();
    // Fills the wanted size exactly, even if that stretches the picture. For 422 by 93 at a ratio
    // of 2 the result has 844 by 186 pixels, and setting the ratio makes it take up 422 by 93
    // again.
    QPixmap scaled = picture.scaled(size * ratio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    return scaled;
}

// Position and size are in twips on the parent, which owns the label. The label is returned so
// that the caller can restyle it, as the numbered captions do.
QLabel *Note(const QString &text, double left, double top, double width, double height, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Place(label, left, top, width, height);
    return label;
}

struct Line
{
    // End points in twips on the page, turned into pixels when painted.
    int x1, y1, x2, y2;
    bool blue;
};

// The blue entries form two arrows, each a shaft and two short strokes meeting at its tip. One
// runs down from the compact picture to 4260, just above the expanded picture at 4320; the other
// runs up from the expanded picture to 2700, just below the compact one, which ends at 2595.
constexpr Line Lines[] = {
    {1500, 2280, 780, 3060, false},  {3360, 2280, 4200, 3180, false}, {5520, 2400, 6420, 3300, false},
    {1440, 1740, 3660, 660, false},  {6060, 2220, 4020, 660, false},  {7620, 780, 6960, 1380, false},
    {6840, 2100, 7320, 2100, false}, {2820, 1800, 2820, 4260, true},  {2820, 4260, 2700, 4140, true},
    {2940, 4140, 2820, 4260, true},  {2460, 2700, 2460, 4860, true},  {2460, 2700, 2340, 2820, true},
    {2580, 2820, 2460, 2700, true},  {3540, 6240, 660, 7920, false},  {6540, 6240, 780, 7920, false},
    {5580, 7020, 4800, 8040, false}, {7200, 6120, 6540, 6540, false},
};

// The lines from the notes to what they point at, drawn over the whole page, the pictures of the
// main window included: their ends lie inside the pictures. Clicks go through to the page.
class LineLayer : public QWidget
{
public:
    explicit LineLayer(QWidget *page) : QWidget(page)
    {
        setObjectName(QStringLiteral("Lines"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // The size is taken once, so the page must already have its final size here.
        setGeometry(page->rect());
    }

protected:
    // Paints no background, so the controls beneath stay visible between the lines.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        for (const Line &line : Lines) {
            p.setPen(QPen(line.blue ? QColor(0, 0, 255) : QColor(255, 0, 0), 2));
            p.drawLine(QPointF(line.x1 / double(TwipsPerPixel), line.y1 / double(TwipsPerPixel)),
                       QPointF(line.x2 / double(TwipsPerPixel), line.y2 / double(TwipsPerPixel)));
        }
    }
};

} // namespace

Helper::Helper()
{
    setObjectName(QStringLiteral("Helper"));
    // Closing deletes the window, which clears instance_, and the next Show builds a new one with
    // new pictures.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("KVR Helper"));
    setWindowIcon(Pictures::HelpBubble());
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(DesignFont(8.25));
    setAutoFillBackground(true);
    QWidget *page = FixedSizePage(this, QSize(ToPixels(8580), ToPixels(9405)));

    Image1 = new QLabel(page);
    Place(Image1, 720, 1200, 6330, 1395);
    // The picture size in pixels must match the label's size in twips, at 15 to the pixel: 6330 /
    // 15 = 422 and 1395 / 15 = 93.
    Image1->setPixmap(MainWindowPicture(false, QSize(422, 93)));
    Image2 = new QLabel(page);
    Place(Image2, 660, 4320, 6330, 2940);
    Image2->setPixmap(MainWindowPicture(true, QSize(422, 196)));

    const struct
    {
        const char *caption;
        double left, top, width, height;
    } callouts[] = {
        {"1a)", 120, 2640, 555, 435}, {"1b)", 3360, 2700, 555, 435}, {"1c)", 5760, 2760, 555, 435},
        {"2)", 1500, 60, 375, 435},   {"3", 2520, 3360, 255, 435},   {"4)", 180, 7440, 375, 435},
        {"5)", 4440, 7560, 375, 435},
    };
    for (const auto &c : callouts) {
        QLabel *label = Note(QString::fromLatin1(c.caption), c.left, c.top, c.width, c.height, page);
        label->setFont(DesignFont(18));
        // Keeps a large caption on one line in its narrow box.
        label->setWordWrap(false);
    }

    Note(QStringLiteral("Closes or exits this program - normally KVR is left running throughout the day."),
         6960, 60, 1515, 795, page);
    Note(QStringLiteral("Having touble seeing the tiny buttons? This Magnifier button makes KVR bigger and "
                        "easier to see."),
         7380, 1800, 1155, 1395, page);
    Note(QStringLiteral("Type in your customer's postcode here."), 300, 3120, 1695, 495, page);
    Note(QStringLiteral("If your customer does not know his/her postcode, just type in the suburb here "
                        "and/or pick from the list."),
         3660, 3180, 1755, 975, page);
    Note(QStringLiteral("To see a list of suburbs, just click this arrow button."), 6120, 3180, 975, 855,
         page);
    Note(QStringLiteral("Once you have entered a postcode, press the Enter key on your keyboard; or click "
                        "either the \"Add to Database\" menu item or click the Enter button on the right."),
         1980, 120, 4155, 555, page);
    Note(QStringLiteral("To build a regional analysis, use the arrow keys to display the calendars and pick "
                        "the start and end dates for period of sales you want analysed. NOTE: The start and "
                        "end dates are included in the analysis."),
         360, 7920, 2295, 1395, page);
    Note(
        QStringLiteral("Once the start and end dates are selected, click this button to begin the analysis."),
        4680, 7980, 2175, 675, page);
    Note(QStringLiteral("Analysis of regional sales can take some time due to the quantity of data involved. "
                        "This bar indicates the level of progerss made by the analytical process."),
         7200, 5460, 1335, 1995, page);

    // Made last, so that it lies above every other control.
    LinesLayer = new LineLayer(page);
    LinesLayer->raise();
}

void Helper::closeEvent(QCloseEvent *event)
{
    // The base class handles the event first, so a refused close does not count as the window
    // closing. The window still exists at this point, as the deletion on close comes later.
    QWidget::closeEvent(event);
    if (event->isAccepted())
        Entry::EndWithLastWindow(this);
}

void Helper::Release()
{
    // Does nothing when no help window is open. Deleting directly does not run closeEvent above,
    // so Entry is not asked to end the program from here.
    delete instance_.data();
}

void Helper::Show()
{
    if (!instance_)
        instance_ = new Helper;
    instance_->show();
    // Showing a window that is already open does not bring it forward, so it is also raised and
    // given the keyboard.
    instance_->raise();
    instance_->activateWindow();
}
