/*
 * Checks the arithmetic that positions a window: keepOnScreen moves a frame into the available
 * area and shrinks it where it must, and clearOf shifts a frame off the corners listed as taken.
 * Each data table feeds the test slot of the same name, one row per run. The rectangles are plain
 * numbers, so no real screen or window takes part.
 */
#include "window/placement.h"

#include <QTest>

class TestPlacement : public QObject {
    Q_OBJECT

private slots:
    // Figures in a screen's pixels: the window 552 x 216 with its frame,
    // doubled at 200 %.
    void windowStaysOnScreen_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("place");
        QTest::newRow("fits") << QRect(216, 260, 560, 243) << QSize(492, 120)
                              << QRect(0, 0, 1280, 800) << QRect(216, 260, 560, 243);
        // The right edge would lie at 432 + 1112 = 1544 and the bottom at 520 + 470 = 990, so the
        // frame moves to x = 1280 - 1112 = 168 and y = 770 - 470 = 300 and keeps its size.
        QTest::newRow("200 %, past the bottom")
            << QRect(432, 520, 1112, 470) << QSize(984, 240) << QRect(0, 0, 1280, 770)
            << QRect(168, 300, 1112, 470);
        QTest::newRow("panel on the left") << QRect(216, 260, 560, 243) << QSize(492, 120)
                                           << QRect(300, 0, 980, 800) << QRect(300, 260, 560, 243);
        QTest::newRow("frame wider than the screen")
            << QRect(432, 520, 1112, 470) << QSize(984, 240) << QRect(0, 0, 1024, 768)
            << QRect(0, 298, 1024, 470);
        QTest::newRow("frame taller than the screen")
            << QRect(216, 260, 560, 900) << QSize(492, 120) << QRect(0, 0, 1280, 800)
            << QRect(216, 0, 560, 800);
        QTest::newRow("wider and taller") << QRect(432, 520, 1112, 470) << QSize(984, 240)
                                          << QRect(0, 0, 1024, 400) << QRect(0, 0, 1024, 400);
        // The minimum wins over the screen: 1112 x 470 shrinks to 1100 x 450, not to 1024 x 400.
        // The top left corner stays in view and the rest hangs over.
        QTest::newRow("minimum larger than the screen")
            << QRect(432, 520, 1112, 470) << QSize(1100, 450) << QRect(0, 0, 1024, 400)
            << QRect(0, 0, 1100, 450);
        QTest::newRow("screen not at 0,0, below a panel")
            << QRect(1300, 50, 1112, 470) << QSize(984, 240) << QRect(1280, 100, 1024, 668)
            << QRect(1280, 100, 1024, 470);
        // Negative coordinates are ordinary here: x stops at the area's left edge, -1024, not at
        // 0, and y = 738 - 243 = 495.
        QTest::newRow("second screen to the left")
            << QRect(-1200, 600, 560, 243) << QSize(492, 120) << QRect(-1024, 0, 1024, 738)
            << QRect(-1024, 495, 560, 243);
        QTest::newRow("wider than the screen to the left")
            << QRect(-1100, 100, 1112, 470) << QSize(984, 240) << QRect(-1024, 0, 1024, 738)
            << QRect(-1024, 100, 1024, 470);
    }

    void windowStaysOnScreen()
    {
        QFETCH(QRect, frame);
        QFETCH(QSize, minimum);
        QFETCH(QRect, available);
        QFETCH(QRect, place);
        QCOMPARE(keepOnScreen(frame, minimum, available), place);
    }

    // A title bar 23 pixels high, frame included.
    void windowLeavesOthersInView_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QList<QPoint>>("taken");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QPoint>("place");
        const QRect screen(0, 0, 1280, 800);
        QTest::newRow("alone") << QRect(216, 260, 560, 243) << QList<QPoint>{} << screen
                               << QPoint(216, 260);
        QTest::newRow("over the first")
            << QRect(216, 260, 560, 243) << QList<QPoint>{{216, 260}} << screen << QPoint(239, 283);
        // One step from 216, 260 lands on 239, 283, which stands earlier in the list, so a single
        // pass over the list would miss it.
        QTest::newRow("over the first and the second")
            << QRect(216, 260, 560, 243) << QList<QPoint>{{239, 283}, {216, 260}} << screen
            << QPoint(262, 306);
        QTest::newRow("the first moved away")
            << QRect(216, 260, 560, 243) << QList<QPoint>{{600, 100}} << screen << QPoint(216, 260);
        // A corner closer than a step counts as taken: 239, 283 is still only 19 and 21 pixels
        // from 220, 262, so a second step follows.
        QTest::newRow("less than a step from the first")
            << QRect(216, 260, 560, 243) << QList<QPoint>{{220, 262}} << screen << QPoint(262, 306);
        QTest::newRow("as wide as the screen")
            << QRect(0, 100, 1024, 470) << QList<QPoint>{{0, 100}} << QRect(0, 0, 1024, 768)
            << QPoint(0, 123);
        // The frame already ends at 298 + 470 = 768, so a step down would leave the screen, and
        // the place becomes the area's top left corner.
        QTest::newRow("at the bottom") << QRect(216, 298, 560, 470) << QList<QPoint>{{216, 298}}
                                       << QRect(0, 0, 1280, 768) << QPoint(0, 0);
        // That corner is taken as well and no other place exists; the search must still end, with
        // an overlap.
        QTest::newRow("as large as the screen") << QRect(0, 0, 1024, 768) << QList<QPoint>{{0, 0}}
                                                << QRect(0, 0, 1024, 768) << QPoint(0, 0);
        QTest::newRow("second screen to the left, at its bottom")
            << QRect(-1024, 495, 560, 243) << QList<QPoint>{{-1024, 495}}
            << QRect(-1024, 0, 1024, 738) << QPoint(-1024, 0);
    }

    void windowLeavesOthersInView()
    {
        QFETCH(QRect, frame);
        QFETCH(QList<QPoint>, taken);
        QFETCH(QRect, available);
        QFETCH(QPoint, place);
        QCOMPARE(clearOf(frame, taken, 23, available), place);
    }
};

QTEST_APPLESS_MAIN(TestPlacement)
#include "tst_placement.moc"
