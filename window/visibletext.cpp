#include "window/visibletext.h"

namespace {

// Characters that draw nothing, or nothing told apart from a blank, in any
// font: every control (C0, DEL, C1), format characters (zero widths,
// bidirectional overrides, the byte-order mark, tags), separators other than
// the plain blank, private-use, unassigned and lone surrogate code points,
// and the few letters and marks that the standard keeps invisible (variation
// selectors, Hangul fillers).
bool invisible(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    case QChar::Separator_Space:
        return c != U' ';
    default:
        return c == 0x034f || c == 0x115f || c == 0x1160 || c == 0x17b4 || c == 0x17b5 ||
               (c >= 0x180b && c <= 0x180f) || c == 0x3164 || (c >= 0xfe00 && c <= 0xfe0f) ||
               c == 0xffa0 || (c >= 0xe0100 && c <= 0xe01ef);
    }
}

} // namespace

QString visibleText(const QString& text, const std::function<bool(char32_t)>& drawn)
{
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        // The blank draws nothing too, but reads as one.
        if (invisible(c) || (c != U' ' && !drawn(c)))
            shown += QStringLiteral("<U+%1>").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
        else
            shown += QString::fromUcs4(&c, 1);
    }
    return shown;
}
