#pragma once

// What the operator sees of the log view's scroll bar: a picture of the
// view, read at the strip along its right edge where the bar is drawn.

#include "window/logview.h"

#include <QCoreApplication>
#include <QImage>
#include <QObject>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>

// The share of the strip that is not the log's background; near 0 where no
// bar is drawn, most of it where one is (the log's lines are short and
// leave the strip empty).
inline double scrollBarStripInk(LogView& view)
{
    const QImage picture = view.grab().toImage();
    const int frame = view.frameWidth();
    const int extent = view.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &view);
    const QRect strip(view.width() - frame - extent, frame, extent, view.height() - 2 * frame);
    const QRgb background = view.palette().color(QPalette::Base).rgb();
    const qreal scale = picture.devicePixelRatio();
    int ink = 0, all = 0;
    for (int y = strip.top(); y <= strip.bottom(); ++y) {
        for (int x = strip.left(); x <= strip.right(); ++x) {
            ++all;
            if (picture.pixel(int(x * scale), int(y * scale)) != background)
                ++ink;
        }
    }
    return all > 0 ? double(ink) / all : 0;
}

// The strip's picture as the bar draws it: where its slider stands shows.
inline QImage scrollBarStrip(LogView& view)
{
    const QImage picture = view.grab().toImage();
    const qreal scale = picture.devicePixelRatio();
    const QRect bar(view.verticalScrollBar()->mapTo(&view, QPoint(0, 0)),
                    view.verticalScrollBar()->size());
    return picture.copy(QRect((bar.topLeft() * scale), bar.size() * scale));
}

// The bar as it stands on the screen now, repaints still due drawn first:
// what the operator sees, not what a paint would draw.
inline QImage scrollBarOnScreen(LogView& view)
{
    QCoreApplication::sendPostedEvents();
    QScrollBar* bar = view.verticalScrollBar();
    const QPoint at = bar->mapTo(view.window(), QPoint(0, 0));
    return view.screen()
        ->grabWindow(view.window()->winId(), at.x(), at.y(), bar->width(), bar->height())
        .toImage();
}

// Counts the paints a widget gets.
class PaintCount : public QObject {
public:
    explicit PaintCount(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};
