#include "window/formfont.h"
#include "window/visibletext.h"

#include <QGuiApplication>
#include <QTest>

// What of a typed text the error box could show as nothing: each such
// character is named by its code point, by the rules and by the window's
// own font, whatever fonts the machine has.
class TestVisibleText : public QObject {
    Q_OBJECT

private slots:
    void namesWhatCannotBeSeen_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        const auto row = [](const char* name, const QString& text, const QString& shown) {
            QTest::newRow(name) << text << shown;
        };
        // Drawn as nothing, or not at all, by the font.
        row("blank braille pattern", QStringLiteral("192.168.1.\u28005"),
            QStringLiteral("192.168.1.<U+2800>5"));
        row("object replacement", QStringLiteral("10.0.0.7\ufffc"),
            QStringLiteral("10.0.0.7<U+FFFC>"));
        row("musical null notehead", QString::fromUcs4(U"10.0.0.7\U0001D159"),
            QStringLiteral("10.0.0.7<U+1D159>"));
        row("letter the font lacks", QStringLiteral("10.0.0.\u4e007"),
            QStringLiteral("10.0.0.<U+4E00>7"));
        // Invisible by the rules, whatever the font does.
        row("tab", QStringLiteral("10.0.0.7\t"), QStringLiteral("10.0.0.7<U+0009>"));
        row("no-break space", QStringLiteral("10.0.0.7\u00a0"), QStringLiteral("10.0.0.7<U+00A0>"));
        row("zero width space", QStringLiteral("10.0.\u200b0.7"),
            QStringLiteral("10.0.<U+200B>0.7"));
        row("Hangul filler", QStringLiteral("10.0.0.7\u3164"), QStringLiteral("10.0.0.7<U+3164>"));
        row("soft hyphen", QStringLiteral("10.0.0.7\u00ad"), QStringLiteral("10.0.0.7<U+00AD>"));
        row("tag beyond the BMP", QString::fromUcs4(U"10.0.0.7\U000E0041"),
            QStringLiteral("10.0.0.7<U+E0041>"));
        // Drawn, so shown as typed.
        row("plain blank", QStringLiteral("192.168.1. 5"), QStringLiteral("192.168.1. 5"));
        row("combining acute", QStringLiteral("10.0.0.7\u0301"), QStringLiteral("10.0.0.7\u0301"));
        row("Hebrew letter", QStringLiteral("10.0.0.\u05d0"), QStringLiteral("10.0.0.\u05d0"));
        row("Arabic letter", QStringLiteral("10.0.0.\u0627"), QStringLiteral("10.0.0.\u0627"));
        row("braille dot", QStringLiteral("10.0.0.\u2801"), QStringLiteral("10.0.0.\u2801"));
    }

    void namesWhatCannotBeSeen()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(visibleText(text, formFontDraws), shown);
    }
};

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    TestVisibleText test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_visibletext.moc"
