#include "logviewtesting.h"
#include "longlog.h"
#include "window/logview.h"
#include "window/logviewaccessible.h"

#include <QAccessible>
#include <QScrollBar>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

// The log view as the window has it: rows 13 pixels high, 550 by 104.
class TestLogView : public QObject {
    Q_OBJECT

    LongLog log;
    std::unique_ptr<LogView> owned;
    LogView* view = nullptr;

private slots:
    // As the application does.
    void initTestCase() { QAccessible::installFactory(logViewAccessible); }

    void init()
    {
        log.clear();
        owned = std::make_unique<LogView>();
        view = owned.get();
        view->setLog(&log);
        view->setRowHeight(13);
        view->setAccessibleName(QStringLiteral("Message log"));
        view->resize(550, 104);
        view->show();
        QVERIFY2(QTest::qWaitForWindowExposed(view),
                 "the log was not shown on the screen within 5 s");
    }

    void cleanup() { owned.reset(); }

    void appendingKeepsSelectionAndScroll()
    {
        for (int line = 0; line < 100; ++line)
            log.append("line " + std::to_string(line));
        QTRY_COMPARE(view->rowCount(), std::uint64_t{100});
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(20, 2 * 13 + 5));
        QCOMPARE(view->currentRow(), std::int64_t{2});
        QScrollBar* scroll = view->verticalScrollBar();
        QVERIFY(scroll->maximum() > 0);
        scroll->setValue(scroll->maximum() / 2);
        const int position = scroll->value();

        for (int line = 0; line < 50; ++line)
            log.append("more");
        QTRY_COMPARE(view->rowCount(), std::uint64_t{150});

        QCOMPARE(scroll->value(), position);
        QCOMPARE(view->currentRow(), std::int64_t{2});
        QCOMPARE(log.line(149), QStringLiteral("more"));

        // The keys move the selection and bring it into view; Clear ends it.
        view->setFocus();
        QTest::keyClick(view, Qt::Key_End);
        QCOMPARE(view->currentRow(), std::int64_t{149});
        QCOMPARE(scroll->value(), scroll->maximum());
        QTest::keyClick(view, Qt::Key_PageUp);
        QVERIFY(view->currentRow() < 149);
        log.clear();
        QCOMPARE(view->currentRow(), std::int64_t{-1});
        QCOMPARE(scroll->maximum(), 0);
    }
    // Every key that moves the current row leaves it whole in view, also in a
    // view whose height shows part of a row below the whole ones.
    void keysKeepTheCurrentRowWhole_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        // 100 lines; rows 0 to 6 whole in view at the top, and part of row 7.
        QTest::newRow("Down from the last whole row") << int(Qt::Key_Down) << false << 0 << 6 << 7;
        QTest::newRow("Shift+Down from the last whole row")
            << int(Qt::Key_Down) << true << 0 << 6 << 7;
        QTest::newRow("Down from a row below the view")
            << int(Qt::Key_Down) << false << 0 << 50 << 51;
        QTest::newRow("Down on the last row") << int(Qt::Key_Down) << false << 0 << 99 << 99;
        QTest::newRow("Up from the first row in view") << int(Qt::Key_Up) << false << 10 << 10 << 9;
        QTest::newRow("Up from a row above the view") << int(Qt::Key_Up) << false << 50 << 5 << 4;
        QTest::newRow("Shift+Up from the first row in view")
            << int(Qt::Key_Up) << true << 10 << 10 << 9;
        QTest::newRow("PageDown from the top") << int(Qt::Key_PageDown) << false << 0 << 0 << 7;
        QTest::newRow("PageDown from the last whole row")
            << int(Qt::Key_PageDown) << false << 0 << 6 << 13;
        QTest::newRow("Shift+PageDown from the top")
            << int(Qt::Key_PageDown) << true << 0 << 0 << 7;
        QTest::newRow("PageUp from the first row in view")
            << int(Qt::Key_PageUp) << false << 50 << 50 << 43;
        QTest::newRow("PageUp from a row below the view")
            << int(Qt::Key_PageUp) << false << 0 << 60 << 53;
        QTest::newRow("Shift+PageUp from the first row in view")
            << int(Qt::Key_PageUp) << true << 50 << 50 << 43;
        QTest::newRow("Home from the middle") << int(Qt::Key_Home) << false << 50 << 55 << 0;
        QTest::newRow("Shift+Home from the middle") << int(Qt::Key_Home) << true << 50 << 55 << 0;
        QTest::newRow("End from the top") << int(Qt::Key_End) << false << 0 << 0 << 99;
        QTest::newRow("Shift+End from the top") << int(Qt::Key_End) << true << 0 << 0 << 99;
    }

    void keysKeepTheCurrentRowWhole()
    {
        QFETCH(int, key);
        QFETCH(bool, shift);
        QFETCH(int, top);
        QFETCH(int, from);
        QFETCH(int, to);
        const int rowHeight = 13;
        view->resize(550, 7 * rowHeight + 6 + 2 * view->frameWidth());
        QTRY_COMPARE(view->viewport()->height(), 7 * rowHeight + 6);
        QCOMPARE(view->visibleRows(), 7);
        for (int line = 0; line < 100; ++line)
            log.append("line " + std::to_string(line));
        QTRY_COMPARE(view->rowCount(), std::uint64_t{100});
        view->setCurrentRow(from);
        view->verticalScrollBar()->setValue(top);
        QCOMPARE(view->topRow(), std::uint64_t(top));

        view->setFocus();
        QTest::keyClick(view, Qt::Key(key), shift ? Qt::ShiftModifier : Qt::NoModifier);
        QCOMPARE(view->currentRow(), std::int64_t{to});
        const std::int64_t y = (view->currentRow() - std::int64_t(view->topRow())) * rowHeight;
        QVERIFY2(y >= 0 && y + rowHeight <= view->viewport()->height(),
                 qPrintable(QStringLiteral("row %1 stands at %2 to %3 in a view %4 pixels high "
                                           "(first row in view %5)")
                                .arg(to)
                                .arg(y)
                                .arg(y + rowHeight)
                                .arg(view->viewport()->height())
                                .arg(view->topRow())));
        QCOMPARE(view->selection(),
                 (LogView::Rows{shift ? std::min(from, to) : to, shift ? std::max(from, to) : to}));
    }
    // The bar shows as soon as the lines outnumber the view, without a
    // resize, and is gone after a clear; its slider says where the rows stand.
    void scrollBarShowsOnceLinesOutnumberTheView()
    {
        QScrollBar* scroll = view->verticalScrollBar();
        const int fit = view->visibleRows();
        QVERIFY(fit >= 7);
        for (int line = 0; line < fit; ++line)
            log.append("line " + std::to_string(line));
        QTRY_COMPARE(view->rowCount(), std::uint64_t(fit));
        QVERIFY(!scroll->isVisible());
        QVERIFY(scrollBarStripInk(*view) < 0.05);

        log.append("one more than fit");
        QTRY_VERIFY(scroll->isVisible());
        QVERIFY2(scrollBarStripInk(*view) > 0.5, "no bar in the picture of the view");
        QCOMPARE(view->visibleRows(), fit);
        QCOMPARE(scroll->maximum(), 1);
        QCOMPARE(scroll->pageStep(), fit);

        // Three views' worth: the slider is a third of the bar and moves in the picture.
        for (int line = fit + 1; line < 3 * fit; ++line)
            log.append("line " + std::to_string(line));
        QTRY_COMPARE(view->rowCount(), std::uint64_t(3 * fit));
        QCOMPARE(scroll->value(), 0);
        QCOMPARE(scroll->maximum(), 2 * fit);
        QCOMPARE(scroll->pageStep(), fit);
        const QImage atTop = scrollBarStrip(*view);
        scroll->setValue(scroll->maximum());
        QCOMPARE(view->topRow(), std::uint64_t(2 * fit));
        QVERIFY(scrollBarStrip(*view) != atTop);

        // An operator who scrolled up stays there as lines come.
        scroll->setValue(fit / 2);
        QCOMPARE(view->topRow(), std::uint64_t(fit / 2));
        for (int line = 0; line < 10; ++line)
            log.append("more");
        QTRY_COMPARE(view->rowCount(), std::uint64_t(3 * fit + 10));
        QCOMPARE(scroll->value(), fit / 2);
        QCOMPARE(view->topRow(), std::uint64_t(fit / 2));
        QCOMPARE(scroll->maximum(), 2 * fit + 10);

        log.clear();
        QTRY_VERIFY(!scroll->isVisible());
        QVERIFY(scrollBarStripInk(*view) < 0.05);
    }
    // In a flood the bar is repainted only when its slider moves, and the
    // screen shows it where a repaint would draw it: at the top, where new
    // lines leave the slider be, and mid-way, where they move it up.
    void scrollBarRepaintsOnlyWhenItsSliderMoves()
    {
        QScrollBar* scroll = view->verticalScrollBar();
        const std::vector<std::string> request{"Box requests IP address... ",
                                               "New IP address 192.168.1.21 assigned."};
        const auto allShown = [&] {
            return QTest::qWaitFor([&] { return view->rowCount() == log.lineCount(); });
        };
        const auto asRepainted = [&] {
            scroll->repaint();
            return scrollBarOnScreen(*view);
        };
        // A bar just shown is painted again once the view has laid it out.
        const auto settled = [&](const PaintCount& count) {
            return QTest::qWaitFor([&] {
                const int before = count.paints;
                QTest::qWait(2 * LogView::showInterval.count());
                return before > 0 && count.paints == before;
            });
        };
        PaintCount count(scroll);
        log.appendRepeated(request, 50'000);
        QVERIFY2(allShown(), "the view did not show the log's lines within 5 s");
        QVERIFY2(settled(count), "the bar was still being painted, or not at all, after 5 s");

        count.paints = 0;
        for (int batch = 0; batch < 5; ++batch) {
            log.appendRepeated(request, 200);
            QVERIFY2(allShown(), "the view did not show the new lines within 5 s");
        }
        const QImage atTop = scrollBarOnScreen(*view);
        QCOMPARE(count.paints, 0);
        QCOMPARE(atTop, asRepainted());

        scroll->setValue(scroll->maximum() / 2);
        const QImage midway = scrollBarOnScreen(*view);
        count.paints = 0;
        log.appendRepeated(request, 50'000);
        QVERIFY2(allShown(), "the view did not show the new lines within 5 s");
        const QImage movedUp = scrollBarOnScreen(*view);
        QVERIFY2(count.paints > 0, "the slider moved, but the bar was not repainted");
        QVERIFY(movedUp != midway);
        QCOMPARE(movedUp, asRepainted());
    }
    // A flood is two lines over and over: the log keeps every one, and its
    // memory does not grow with them.
    void floodTakesNoMoreMemory()
    {
        log.append("Listening on IP: 192.168.1.20");
        for (int request = 0; request < 100000; ++request) {
            log.append("Box requests IP address... ");
            log.append("New IP address 192.168.1.21 assigned.");
        }
        const std::size_t runs = log.runCount();
        QVERIFY(runs <= 3);
        for (int request = 0; request < 100000; ++request) {
            log.append("Box requests IP address... ");
            log.append("New IP address 192.168.1.21 assigned.");
        }
        QCOMPARE(log.runCount(), runs);
        QCOMPARE(log.lineCount(), std::uint64_t{400001});
        QCOMPARE(log.line(0), QStringLiteral("Listening on IP: 192.168.1.20"));
        QCOMPARE(log.line(399999), QStringLiteral("Box requests IP address... "));
        QCOMPARE(log.line(400000), QStringLiteral("New IP address 192.168.1.21 assigned."));
    }
    // Past 2^31 lines the view still reaches every line: the last ones, the
    // middle, and a click picks the row it is on.
    void viewReachesBillionsOfLines()
    {
        log.append("Listening on IP: 192.168.1.20");
        const std::uint64_t requests = 3'000'000'000;
        log.appendRepeated({"Box requests IP address... ", "New IP address 192.168.1.21 assigned."},
                           requests);
        log.append("New IP address 10.0.0.7 assigned.");
        const std::uint64_t lines = 2 * requests + 2;
        QCOMPARE(log.lineCount(), lines);
        QVERIFY(log.runCount() <= 4);
        QTRY_COMPARE(view->rowCount(), lines);

        view->setFocus();
        QTest::keyClick(view, Qt::Key_End);
        QCOMPARE(view->currentRow(), std::int64_t(lines - 1));
        QCOMPARE(view->topRow() + std::uint64_t(view->visibleRows()), lines);
        QCOMPARE(log.line(lines - 1), QStringLiteral("New IP address 10.0.0.7 assigned."));
        QScrollBar* scroll = view->verticalScrollBar();
        QCOMPARE(scroll->value(), scroll->maximum());
        // The scroll area shows its bar through a queued call once the range
        // grows: after the rows, by one turn of the event loop, which on a
        // busy machine can come after the wait for the rows has ended.
        QTRY_VERIFY2(scroll->isVisible(), "the scroll bar did not show within 5 s of its rows");
        QVERIFY(scroll->pageStep() >= 1);

        // The bar's middle is the log's middle.
        scroll->setValue(scroll->maximum() / 2);
        const double middle = double(view->topRow()) / double(lines);
        QVERIFY(middle > 0.49 && middle < 0.51);
        const std::uint64_t top = view->topRow();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(20, 3 * 13 + 5));
        QCOMPARE(view->currentRow(), std::int64_t(top + 3));
        QCOMPARE(view->topRow(), top);
        QTest::keyClick(view, Qt::Key_Home);
        QCOMPARE(view->topRow(), std::uint64_t{0});
        QCOMPARE(scroll->value(), 0);
    }
    // Screen readers read the log as a list of its lines.
    void screenReadersReadTheLog()
    {
        for (int line = 0; line < 40; ++line)
            log.append("line " + std::to_string(line));
        QTRY_COMPARE(view->rowCount(), std::uint64_t{40});

        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
        QVERIFY(list);
        QCOMPARE(list->role(), QAccessible::List);
        QCOMPARE(list->text(QAccessible::Name), QStringLiteral("Message log"));
        QCOMPARE(list->childCount(), 40);
        QAccessibleInterface* item = list->child(1);
        QVERIFY(item);
        QCOMPARE(item->role(), QAccessible::ListItem);
        QCOMPARE(item->text(QAccessible::Name), QStringLiteral("line 1"));
        QCOMPARE(item->parent(), list);
        QCOMPARE(list->indexOfChild(item), 1);
        QVERIFY(!item->state().invisible);
        QVERIFY(list->child(39)->state().offscreen);

        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(20, 2 * 13 + 5));
        QVERIFY(list->child(2)->state().selected);
        // Where the line stands on the screen, as the view paints it.
        QCOMPARE(list->child(2)->rect(), QRect(view->viewport()->mapToGlobal(QPoint(0, 2 * 13)),
                                               QSize(view->viewport()->width(), 13)));
        QCOMPARE(list->focusChild(), list->child(2));
        QCOMPARE(
            list->childAt(list->child(2)->rect().center().x(), list->child(2)->rect().center().y()),
            list->child(2));

        log.clear();
        QCOMPARE(list->childCount(), 0);
    }
    // A run of selected lines reads as selected, line by line.
    void screenReadersHearASelectionOfManyLines()
    {
        for (int line = 0; line < 40; ++line)
            log.append("line " + std::to_string(line));
        QTRY_COMPARE(view->rowCount(), std::uint64_t{40});
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
        QVERIFY(list->state().multiSelectable);

        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(20, 2 * 13 + 5));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                          QPoint(20, 5 * 13 + 5));
        QCOMPARE(view->selection(), (LogView::Rows{2, 5}));
        for (int row = 0; row < 8; ++row)
            QCOMPARE(list->child(row)->state().selected, row >= 2 && row <= 5);
        QCOMPARE(list->focusChild(), list->child(5));

        view->selectAll();
        QVERIFY(list->child(0)->state().selected);
        QVERIFY(list->child(39)->state().selected);
    }
};

QTEST_MAIN(TestLogView)
#include "tst_logview.moc"
