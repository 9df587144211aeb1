#include "window/placement.h"

#include <algorithm>

namespace {

int within(int start, int length, int first, int room)
{
    return std::max(first, std::min(start, first + room - length));
}

QPoint placedWithin(const QRect& frame, const QRect& available)
{
    return {within(frame.x(), frame.width(), available.x(), available.width()),
            within(frame.y(), frame.height(), available.y(), available.height())};
}

} // namespace

QRect keepOnScreen(const QRect& frame, const QSize& minimum, const QRect& available)
{
    QRect place(frame.topLeft(), frame.size().boundedTo(available.size()).expandedTo(minimum));
    place.moveTopLeft(placedWithin(place, available));
    return place;
}
