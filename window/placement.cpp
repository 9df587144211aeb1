/*
 * Clamps each axis separately, the far edge first and the near edge last, so the near edge wins
 * when both cannot fit.
 */
#include "window/placement.h"

#include <algorithm>

QPoint keepOnScreen(const QRect& frame, const QRect& available)
{
    const auto within = [](int start, int length, int first, int room) {
        // With room 1000 from 0, a length of 300 at 900 moves to 700; a length of 1200 gives -200,
        // raised to 0.
        return std::max(first, std::min(start, first + room - length));
    };
    return {within(frame.x(), frame.width(), available.x(), available.width()),
            within(frame.y(), frame.height(), available.y(), available.height())};
}
