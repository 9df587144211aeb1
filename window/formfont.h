#pragma once

#include <QFont>

// The font the window was laid out for: an 8-point narrow sans-serif that the
// program carries itself, so that captions measure the same on every machine.
QFont formFont();
