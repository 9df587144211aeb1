#pragma once

#include <QIcon>
#include <QPixmap>

// The window's pictures, drawn rather than shipped, so they stay sharp at
// any scale. Each glyph has its own greyed image for the disabled state.
namespace pictures {

QIcon startGlyph();
QIcon closeGlyph();
QIcon applyGlyph();
QPixmap zukPicture(qreal devicePixelRatio = 1.0); // 110 x 32
QIcon applicationIcon();

} // namespace pictures
