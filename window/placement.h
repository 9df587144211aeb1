#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where a window whose frame would stand at FRAME goes on a screen whose free
// area is AVAILABLE: no larger than the area, though not below MINIMUM (the
// frame of the window at its least size); where it is if it fits, else moved
// in just far enough, and to the top left corner where it is larger than the
// area.
QRect keepOnScreen(const QRect& frame, const QSize& minimum, const QRect& available);

