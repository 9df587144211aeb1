#include "window/placement.h"

#include <algorithm>
#include <cstdlib>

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

QPoint clearOf(const QRect& frame, const QList<QPoint>& taken, int step, const QRect& available)
{
    // Nearer in both directions, the window would stand all but over the
    // other, or hide its title bar.
    const auto covers = [&](QPoint spot) {
        return std::any_of(taken.begin(), taken.end(), [&](QPoint other) {
            return std::abs(other.x() - spot.x()) < step && std::abs(other.y() - spot.y()) < step;
        });
    };
    QRect place = frame;
    for (qsizetype tries = 0; tries <= taken.size() && covers(place.topLeft()); ++tries) {
        const QPoint below = placedWithin(place.translated(step, step), available);
        if (below.y() - place.y() < step)
            place.moveTopLeft(placedWithin(QRect(available.topLeft(), place.size()), available));
        else
            place.moveTopLeft(below);
    }
    return place.topLeft();
}
