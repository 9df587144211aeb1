#include "window/formfont.h"

#include <QFontDatabase>
#include <QPainterPath>
#include <QRawFont>

namespace {

QString fontFile()
{
#ifdef BST_FONT_FILE
    // The system's copy, byte for byte the one carried elsewhere.
    return QString::fromUtf8(BST_FONT_FILE);
#else
    return QStringLiteral(":/fonts/DejaVuSansCondensed.ttf");
#endif
}

} // namespace

QFont formFont()
{
    // Under Wine, GDI leaves out glyphs of some host fonts (the capital I of
    // Liberation Sans); the carried font is drawn whole there too.
    [[maybe_unused]] static const int registered = QFontDatabase::addApplicationFont(fontFile());
    QFont font(QStringLiteral("DejaVu Sans Condensed"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    return font;
}

bool formFontDraws(char32_t c)
{
    // Read from the file itself, so that no font of the machine's stands in
    // for a glyph the carried one lacks. Kept to the end: a font let go of
    // after the application would reach into its font database.
    static const QRawFont* const font = new QRawFont(fontFile(), 64);
    if (!font->isValid() || !font->supportsCharacter(c))
        return false;
    const QList<quint32> glyphs = font->glyphIndexesForString(QString::fromUcs4(&c, 1));
    return !glyphs.isEmpty() && glyphs.front() != 0 &&
           !font->pathForGlyph(glyphs.front()).isEmpty();
}
