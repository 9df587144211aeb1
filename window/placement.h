#pragma once

#include <QPoint>
#include <QRect>

// Where a window whose frame would stand at FRAME goes on a screen whose
// free area is AVAILABLE: where it is if it fits, else moved in just far
// enough, and to the top left corner where it is larger than the area.
QPoint keepOnScreen(const QRect& frame, const QRect& available);
