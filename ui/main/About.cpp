/*
 * Builds a fixed-size modal dialog from two read-only texts, a frame and a logo painted at run
 * time. ShowModal creates the dialog and hands it to ShowAboutModal, which by default runs the
 * dialog's own event loop, so the caller waits until it closes.
 */
#include "ui/main/About.h"

#include "platform/gui/Geometry.h"
#include "platform/gui/ScreenKeeping.h"
#include "ui/main/Pictures.h"

#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>

using namespace platform;

namespace {

// The parent owns the box; its text can still be selected and copied, though not edited.
QPlainTextEdit *MultiLineText(const QString &text, const QFont &font, QWidget *parent)
{
    auto *box = new QPlainTextEdit(text, parent);
    box->setReadOnly(true);
    box->setFont(font);
    return box;
}

// The program's logo: the postage stamp beside its name.
QPixmap Logo(const QSize &size)
{
    QPixmap logo(size);
    // A new pixmap's contents are undefined until it is filled.
    logo.fill(Qt::white);
    QPainter p(&logo);
    // Leaves 5 pixels above and below the stamp: at a height of 90 the side is 80, and the name
    // starts at x = 100.
    const int side = size.height() - 10;
    p.drawPixmap(5, 5, Pictures::PostageStamp().pixmap(side, side));
    QFont font = DesignFont(24, true);
    p.setFont(font);
    p.setPen(QColor(110, 50, 140));
    p.drawText(QRect(side + 20, 0, size.width() - side - 20, size.height()), Qt::AlignVCenter,
               QStringLiteral("Kestrova"));
    return logo;
}

} // namespace

std::function<void(About &about)> ShowAboutModal = [](About &about) { about.exec(); };

About::About(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("About"));
    setWindowTitle(QStringLiteral("About Kestrova"));
    setWindowIcon(Pictures::LightBulb());
    // CustomizeWindowHint drops the default title bar hints, so the title and close button have to
    // be asked for by name.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);
    setFont(DesignFont(8.25));
    QWidget *page = FixedSizePage(this, QSize(ToPixels(6510), ToPixels(4980)));

    Text1 = MultiLineText(QStringLiteral("Kestrova\n"
                                         "Counts the customers of a shop counter by postcode and region."),
                          DesignFont(12), page);
    Text1->setObjectName(QStringLiteral("Text1"));
    Place(Text1, 120, 120, 6255, 1335);

    Frame1 = new Frame(QStringLiteral("Kestrova"), page);
    Frame1->setFont(DesignFont(12, true));
    Place(Frame1, 120, 1560, 6255, 3315);

    Picture1 = new QLabel(Frame1);
    Place(Picture1, 120, 333, 6015, 1335);
    // The logo is drawn to the label's size, so Place must come first.
    Picture1->setPixmap(Logo(Picture1->size()));

    Text2 = MultiLineText(QStringLiteral("Entries are kept in PostCodes.mdb beside the program.\n"
                                         "Reports are written beside it as Postcode-Report files."),
                          DesignFont(9.75, true), Frame1);
    Place(Text2, 120, 1800, 6015, 1395);
}

void About::ShowModal(QWidget *owner)
{
    // The window lives on the stack, so a replacement for ShowAboutModal must not keep the
    // reference after it returns.
    About about(owner);
    ShowAboutModal(about);
}
