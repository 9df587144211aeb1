#include "window/formfont.h"

#include <QFontDatabase>

QFont formFont()
{
    // Under Wine, GDI leaves out glyphs of some host fonts (the capital I of
    // Liberation Sans); the carried font is drawn whole there too.
#ifdef BST_FONT_FILE
    // The system's copy, byte for byte the one carried elsewhere.
    [[maybe_unused]] static const int registered =
        QFontDatabase::addApplicationFont(QString::fromUtf8(BST_FONT_FILE));
#else
    [[maybe_unused]] static const int registered =
        QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/DejaVuSansCondensed.ttf"));
#endif
    QFont font(QStringLiteral("DejaVu Sans Condensed"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    return font;
}
