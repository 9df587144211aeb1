#pragma once

#include <QString>

#include <functional>

// The text with each character that cannot be seen as its code point,
// "<U+0085>": those the standard keeps invisible, and those that DRAWN says
// the font draws as nothing or lacks. The plain blank stays as it is.
QString visibleText(const QString& text, const std::function<bool(char32_t)>& drawn);
