/*
 * Checks that keepOnScreen moves a window's top left corner just far enough for its frame to lie
 * inside the screen's available area.
 */
#include "window/placement.h"

#include <QTest>

class TestPlacement : public QObject {
    Q_OBJECT

private slots:
    void windowStaysOnScreen_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QPoint>("place");
        QTest::newRow("fits") << QRect(216, 260, 560, 243) << QRect(0, 0, 1280, 800)
                              << QPoint(216, 260);
        // Both edges stick out, so both coordinates shrink to the last that fit: 1280 - 1112 = 168
        // and 770 - 470 = 300.
        QTest::newRow("200 %, past the bottom")
            << QRect(432, 520, 1112, 470) << QRect(0, 0, 1280, 770) << QPoint(168, 300);
        QTest::newRow("panel on the left")
            << QRect(216, 260, 560, 243) << QRect(300, 0, 980, 800) << QPoint(300, 260);
        // Neither side can fit, so the top left corner wins over the right and bottom edges.
        QTest::newRow("larger than the screen")
            << QRect(432, 520, 1112, 470) << QRect(0, 0, 1024, 400) << QPoint(0, 0);
    }

    void windowStaysOnScreen()
    {
        QFETCH(QRect, frame);
        QFETCH(QRect, available);
        QFETCH(QPoint, place);
        QCOMPARE(keepOnScreen(frame, available), place);
    }
};

QTEST_APPLESS_MAIN(TestPlacement)
#include "tst_placement.moc"
