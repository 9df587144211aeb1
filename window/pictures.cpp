/*
 * Paints the toolbar glyphs, the picture of a PC and a box, and the application icon with
 * QPainter. Each glyph function hands a drawing routine to glyph(), which has render() run it for
 * two sizes in both the normal and the disabled state. The routines use fixed canvas coordinates,
 * and the painter's scale or the pixmap's device pixel ratio fits them to the real pixels. The two
 * larger pictures set up their own pixmaps and share only the node drawing.
 */
#include "window/pictures.h"

#include "window/formfont.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include <functional>

namespace pictures {

namespace {

const QColor disabledGrey(160, 160, 160);

// Draws on a 16 x 16 canvas scaled to the pixmap's size.
using Drawing = std::function<void(QPainter&, bool enabled)>;

QPixmap render(int size, bool enabled, const Drawing& draw)
{
    QPixmap pixmap(size, size);
    // A new pixmap's contents are undefined, so it is cleared before anything is drawn over it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // At size 32 the factor is 2, so canvas point (8, 8) lands on pixel (16, 16).
    painter.scale(size / 16.0, size / 16.0);
    draw(painter, enabled);
    return pixmap;
}

QIcon glyph(const Drawing& draw)
{
    QIcon icon;
    for (int size : {16, 32}) {
        icon.addPixmap(render(size, true, draw), QIcon::Normal);
        icon.addPixmap(render(size, false, draw), QIcon::Disabled);
    }
    return icon;
}

// Leaves its own pen and brush set on the painter, so callers choose a pen again before drawing a
// wire.
void drawNetworkNode(QPainter& painter, QRectF box, QColor colour)
{
    painter.setPen(QPen(colour.darker(140), 0.8));
    painter.setBrush(colour);
    painter.drawRoundedRect(box, 1.5, 1.5);
}

} // namespace

QIcon startGlyph()
{
    return glyph([](QPainter& painter, bool enabled) {
        QPainterPath triangle;
        triangle.moveTo(4, 2.5);
        triangle.lineTo(13.5, 8);
        triangle.lineTo(4, 13.5);
        triangle.closeSubpath();
        const QColor fill = enabled ? QColor(46, 160, 67) : disabledGrey;
        painter.setPen(QPen(fill.darker(150), 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(fill);
        painter.drawPath(triangle);
    });
}

QIcon closeGlyph()
{
    return glyph([](QPainter& painter, bool enabled) {
        const QColor colour = enabled ? QColor(200, 55, 45) : disabledGrey;
        // Round caps reach 1.2 units past each end, half the pen's width, so the cross needs the
        // margin left around 4 to 12.
        painter.setPen(QPen(colour, 2.4, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(4, 4), QPointF(12, 12));
        painter.drawLine(QPointF(12, 4), QPointF(4, 12));
    });
}

QIcon applyGlyph()
{
    return glyph([](QPainter& painter, bool enabled) {
        const QColor colour = enabled ? QColor(30, 110, 200) : disabledGrey;
        painter.setPen(QPen(colour, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // drawPath would fill even an open path with a brush, turning the tick into a solid shape.
        painter.setBrush(Qt::NoBrush);
        QPainterPath tick;
        tick.moveTo(3, 8.5);
        tick.lineTo(6.5, 12);
        tick.lineTo(13, 4);
        painter.drawPath(tick);
    });
}

// A PC and a box joined by a wire, and the box's name.
QPixmap zukPicture(qreal devicePixelRatio)
{
    // At a ratio of 2 the pixmap has 220 x 64 pixels, while the drawing below still works in 110 x
    // 32 units.
    QPixmap pixmap(QSize(110, 32) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);

    drawNetworkNode(painter, QRectF(2, 8, 18, 14), QColor(90, 120, 170));
    painter.setPen(QPen(QColor(60, 60, 60), 1.5));
    // The wire runs from the PC's right edge, 2 + 18 = 20, to the box's left edge at 34, at y =
    // 15, the middle of both.
    painter.drawLine(QPointF(20, 15), QPointF(34, 15));
    drawNetworkNode(painter, QRectF(34, 10, 14, 10), QColor(235, 150, 40));

    // The window's own font: a family left to the system is a serif one
    // under Wine.
    QFont font = formFont();
    font.setBold(true);
    // A size in pixels keeps the name in proportion to the 32-unit height whatever the screen's
    // font resolution.
    font.setPixelSize(20);
    painter.setFont(font);
    painter.setPen(QColor(50, 50, 60));
    painter.drawText(QRectF(54, 0, 56, 32), Qt::AlignVCenter | Qt::AlignLeft,
                     QStringLiteral("zuk"));
    return pixmap;
}

// The drawing of data/de.zuk.BootpServerTool.svg, which the desktop shows:
// Qt reads SVG only through its Svg module, which the program does without.
// A change to one is made to the other.
QIcon applicationIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // This canvas is 64 units wide, not the glyphs' 16, so render() does not serve here.
        painter.scale(size / 64.0, size / 64.0);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(40, 90, 160));
        painter.drawRoundedRect(QRectF(2, 2, 60, 60), 10, 10);
        drawNetworkNode(painter, QRectF(10, 14, 18, 14), QColor(220, 230, 245));
        drawNetworkNode(painter, QRectF(38, 36, 16, 12), QColor(245, 165, 50));
        painter.setPen(QPen(QColor(220, 230, 245), 3, Qt::SolidLine, Qt::RoundCap));
        // The wire leaves the upper node at the middle of its bottom edge, (19, 28), and turns at
        // y = 42 to meet the middle of the lower node's left edge.
        painter.drawLine(QPointF(19, 28), QPointF(19, 42));
        painter.drawLine(QPointF(19, 42), QPointF(38, 42));
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace pictures
