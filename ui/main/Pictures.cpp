/*
 * Builds icons from painter commands, so no image files are loaded here. Each public function
 * passes a drawing lambda to Draw, which wraps it in an icon engine held by the returned QIcon.
 * Nothing is drawn at that point: the lambda runs when Qt asks the engine to paint or for a
 * pixmap. The lambdas capture nothing and use canvas coordinates only, leaving position, size and
 * the disabled look to the engine.
 */
#include "ui/main/Pictures.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace Pictures {

namespace {

// A picture drawn on a 32 x 32 canvas, painted at whatever size it is shown when it is shown,
// so that making the windows costs no drawing.
class DrawnIcon : public QIconEngine
{
public:
    explicit DrawnIcon(std::function<void(QPainter &)> paint) : paint_(std::move(paint)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        // The painter belongs to the caller, so the shift, scale, opacity, pens and brushes set
        // from here on must be undone by the restore below.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->translate(rect.topLeft());
        // In a 48 x 48 rectangle both factors are 1.5, so canvas point (16, 16) lands 24 units
        // from the corner. A rectangle that is not square stretches the picture.
        painter->scale(rect.width() / 32.0, rect.height() / 32.0);
        if (mode == QIcon::Disabled)
            painter->setOpacity(0.4);
        paint_(*painter);
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        // A new pixmap's contents are undefined, and the pictures leave parts of the canvas
        // unpainted.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        return {QSize(16, 16), QSize(24, 24), QSize(32, 32), QSize(48, 48)};
    }

    // The copy gets its own paint function, and the caller owns the new engine.
    QIconEngine *clone() const override { return new DrawnIcon(paint_); }

private:
    std::function<void(QPainter &)> paint_;
};

QIcon Draw(std::function<void(QPainter &)> paint)
{
    // The QIcon takes ownership of the engine.
    return QIcon(new DrawnIcon(std::move(paint)));
}

} // namespace

QIcon PostageStamp()
{
    return Draw([](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(240, 200, 40));
        p.drawRect(2, 2, 28, 28);
        p.setBrush(Qt::white);
        // Seven holes a side, at 4, 8 and so on to 28, centred on the frame's edges at 2 and 30;
        // they are painted white, not cut out.
        for (int i = 4; i < 30; i += 4) {
            p.drawEllipse(QPointF(i, 2), 1.4, 1.4);
            p.drawEllipse(QPointF(i, 30), 1.4, 1.4);
            p.drawEllipse(QPointF(2, i), 1.4, 1.4);
            p.drawEllipse(QPointF(30, i), 1.4, 1.4);
        }
        p.setBrush(QColor(110, 50, 140));
        p.drawRect(6, 6, 20, 20);
        QPainterPath profile;
        profile.moveTo(13, 25);
        profile.cubicTo(12, 20, 10, 17, 12, 13);
        profile.cubicTo(13, 9, 19, 8, 21, 12);
        profile.lineTo(22, 15);
        profile.lineTo(20, 16);
        profile.cubicTo(20, 19, 19, 20, 18, 21);
        profile.lineTo(19, 25);
        profile.closeSubpath();
        p.setBrush(QColor(240, 200, 40));
        p.drawPath(profile);
    });
}

QIcon ReturnKey()
{
    return Draw([](QPainter &p) {
        QPen pen(Qt::black, 3.5, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
        p.setPen(pen);
        // The two strokes are separate lines, so their square caps, not the pen's join, fill the
        // corner at (26, 18).
        p.drawLine(QPointF(26, 5), QPointF(26, 18));
        p.drawLine(QPointF(26, 18), QPointF(10, 18));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawPolygon(QPolygonF({QPointF(3, 18), QPointF(12, 10), QPointF(12, 26)}));
    });
}

QIcon Magnifier()
{
    return Draw([](QPainter &p) {
        p.setPen(QPen(Qt::darkGray, 1));
        p.setBrush(Qt::white);
        // With a pen 1 wide, edges at half units cover whole units, which keeps them sharp at 32 x
        // 32.
        p.drawRect(QRectF(8.5, 2.5, 18, 23));
        p.drawRect(QRectF(4.5, 5.5, 18, 23));
        p.setPen(QPen(QColor(220, 30, 30), 1.2));
        for (int y = 10; y <= 25; y += 3)
            p.drawLine(QPointF(7, y), QPointF(20, y));
        p.setPen(QPen(QColor(60, 60, 60), 2.5));
        // The partly transparent lens is drawn after the pages so that their red lines show
        // through it.
        p.setBrush(QColor(190, 225, 255, 170));
        p.drawEllipse(QPointF(15, 14), 7, 7);
        p.setPen(QPen(QColor(90, 60, 20), 4, Qt::SolidLine, Qt::RoundCap));
        // The handle starts about 7.07 from the lens centre, just at its rim of radius 7.
        p.drawLine(QPointF(20, 19), QPointF(28, 28));
    });
}

QIcon Printer()
{
    return Draw([](QPainter &p) {
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(9.5, 2.5, 13, 12));
        p.setBrush(QColor(170, 170, 170));
        p.drawRoundedRect(QRectF(3.5, 12.5, 25, 11), 2, 2);
        p.setBrush(Qt::white);
        // Drawn after the body, this sheet covers its lower edge and seems to come out of it.
        p.drawRect(QRectF(8.5, 19.5, 15, 10));
        p.setPen(QPen(Qt::gray, 1));
        for (int y = 23; y <= 27; y += 2)
            p.drawLine(10, y, 22, y);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 180, 40));
        p.drawEllipse(QPointF(25, 15.5), 1.2, 1.2);
    });
}

QIcon Tick()
{
    return Draw([](QPainter &p) {
        p.setPen(QPen(Qt::black, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(5, 17), QPointF(12, 25), QPointF(27, 6)}));
    });
}

QIcon LightBulb()
{
    return Draw([](QPainter &p) {
        QRadialGradient glow(QPointF(16, 12), 15);
        glow.setColorAt(0, QColor(255, 255, 180));
        // The glow fades to full transparency at radius 15, the size of its circle, so no rim
        // shows.
        glow.setColorAt(1, QColor(255, 200, 0, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(QPointF(16, 12), 15, 15);
        p.setBrush(QColor(255, 230, 80));
        p.setPen(QPen(QColor(150, 110, 0), 1));
        p.drawEllipse(QPointF(16, 12), 8, 8);
        p.setBrush(QColor(150, 150, 150));
        p.drawRect(QRectF(12.5, 19.5, 7, 7));
    });
}

QIcon HelpBubble()
{
    return Draw([](QPainter &p) {
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(2.5, 3.5, 27, 19), 7, 7);
        bubble.moveTo(9, 22);
        bubble.lineTo(7, 29);
        bubble.lineTo(15, 22);
        p.setPen(QPen(Qt::gray, 1));
        p.setBrush(Qt::white);
        p.drawPath(bubble.simplified());
        QFont font;
        font.setBold(true);
        // The size is in canvas units because the painter is scaled: in a 16 x 16 icon the
        // question mark's font is 8 pixels.
        font.setPixelSize(16);
        p.setFont(font);
        p.setPen(QColor(0, 0, 255));
        p.drawText(QRectF(2, 3, 28, 20), Qt::AlignCenter, QStringLiteral("?"));
    });
}

} // namespace Pictures
