#pragma once

#include <QFont>

// The font the window was laid out for: an 8-point narrow sans-serif that the
// program carries itself, so that captions measure the same on every machine.
QFont formFont();

// Whether that font draws ink for the character: false for one it lacks, and
// for one whose glyph is empty (a blank braille pattern, U+FFFC).
bool formFontDraws(char32_t c);
