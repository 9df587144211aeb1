#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

// Where a window whose frame would stand at FRAME goes on a screen whose free
// area is AVAILABLE: no larger than the area, though not below MINIMUM (the
// frame of the window at its least size); where it is if it fits, else moved
// in just far enough, and to the top left corner where it is larger than the
// area.
QRect keepOnScreen(const QRect& frame, const QSize& minimum, const QRect& available);

// Where a window whose frame stands at FRAME, within AVAILABLE, goes so that
// it stands a whole STEP (a title bar's height) away from each window at
// TAKEN: STEP down and right of each in turn, which leaves the other's title
// bar in view; only down where the area is too narrow for the step; and from
// the area's top left corner again where it is too low.
QPoint clearOf(const QRect& frame, const QList<QPoint>& taken, int step, const QRect& available);
