/*
 * Checks that RepeatingLines keeps a very long log of text numbers in little memory, and that a
 * LongLog and LogView on top of it show the operator what was dropped. floodLines makes the
 * sequence of numbers for a given mix, storeOf appends it, and the tests read it back line by line
 * against the original. A store within its budget must lose nothing; past it, the oldest lines
 * read as givenUpText while the line numbers and size() stay as if they were still there.
 */
#include "bench/floodlines.h"
#include "longlog.h"
#include "window/logview.h"
#include "window/repeatinglines.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <string>
#include <vector>

namespace {

using floodlines::assignmentLine;
using floodlines::floodLines;
using floodlines::Mix;
using floodlines::requestLine;

// Appends one line at a time and never announces a run, so the store has to find the repetition by
// itself to meet the memory limits below.
RepeatingLines storeOf(const std::vector<std::uint32_t>& lines, std::size_t budget)
{
    RepeatingLines store(budget);
    for (std::uint32_t text : lines)
        store.append(text);
    return store;
}

} // namespace

// Needed for Mix to serve as a test data column, since addColumn and QFETCH go through Qt's
// metatypes.
Q_DECLARE_METATYPE(floodlines::Mix)

class TestRepeatingLines : public QObject {
    Q_OBJECT

private slots:
    // Every failed send breaks the pattern of a flood; the log keeps every
    // line anyway, at a small cost per line whatever the mix.
    void keepsEveryLineInLittleMemory_data()
    {
        QTest::addColumn<Mix>("mix");
        QTest::addColumn<double>("bytesPerLine");
        // For the 200,000 lines appended, 0.01 allows 2,000 bytes beyond the object and one block,
        // 0.25 allows 50,000 and 0.5 allows 100,000.
        QTest::newRow("no send fails") << Mix{} << 0.01;
        QTest::newRow("0.1 % fail") << Mix{0.001} << 0.25;
        QTest::newRow("1 % fail") << Mix{0.01} << 0.25;
        QTest::newRow("40 % fail") << Mix{0.4} << 0.25;
        QTest::newRow("50 % fail") << Mix{0.5} << 0.25;
        QTest::newRow("every 1024th fails") << Mix{0, 1024} << 0.25;
        QTest::newRow("spells of failing") << Mix{0, 0, 3000} << 0.25;
        QTest::newRow("four texts at random") << Mix{0.25, 0, 0, 3} << 0.5;
    }
    void keepsEveryLineInLittleMemory()
    {
        QFETCH(Mix, mix);
        QFETCH(double, bytesPerLine);
        const std::vector<std::uint32_t> lines = floodLines(200'000, mix);
        RepeatingLines store = storeOf(lines, RepeatingLines::defaultBudget);

        QCOMPARE(store.size(), lines.size());
        QCOMPARE(store.givenUpCount(), std::uint64_t{0});
        for (std::size_t line = 0; line < lines.size(); ++line) {
            if (store.at(line) != lines[line])
                QFAIL(qPrintable(QStringLiteral("line %1 reads %2, not %3")
                                     .arg(line)
                                     .arg(store.at(line))
                                     .arg(lines[line])));
        }
        // A block of pieces is taken whole.
        const double allowed = sizeof(RepeatingLines) + sizeof(RepeatingLines::Block) +
                               bytesPerLine * double(lines.size());
        QVERIFY2(double(store.bytes()) <= allowed,
                 qPrintable(QStringLiteral("%1 lines took %2 bytes, more than %3")
                                .arg(lines.size())
                                .arg(store.bytes())
                                .arg(allowed)));

        // Clearing must release the blocks too: only the object's own size may remain.
        store.clear();
        QCOMPARE(store.size(), std::uint64_t{0});
        QCOMPARE(store.bytes(), sizeof(RepeatingLines));
    }

    // Past its budget the store gives up its oldest lines, and only as many as
    // it must; the newest lines are all there, every line keeps its number.
    void givesUpTheOldestLinesPastItsBudget()
    {
        const std::size_t budget = 4 * sizeof(RepeatingLines::Block);
        const std::vector<std::uint32_t> lines = floodLines(1'000'000, Mix{0.5});
        const RepeatingLines store = storeOf(lines, budget);

        QCOMPARE(store.size(), lines.size());
        QVERIFY(store.bytes() <= sizeof(RepeatingLines) + budget + 64);
        const std::uint64_t givenUp = store.givenUpCount();
        QVERIFY(givenUp > 0);
        // The budget holds four blocks; at least three blocks' worth of pieces, counted at 500
        // lines each, must survive.
        QVERIFY2(store.size() - givenUp >= 3 * RepeatingLines::piecesPerBlock * 500,
                 "the store gave up more than it had to");
        QCOMPARE(store.at(0), RepeatingLines::givenUpText);
        QCOMPARE(store.at(givenUp - 1), RepeatingLines::givenUpText);
        // givenUp is both the count of lost lines and the number of the first line kept, hence
        // givenUp - 1 above is the last one lost.
        for (std::uint64_t line = givenUp; line < lines.size(); ++line) {
            if (store.at(line) != lines[line])
                QFAIL(qPrintable(QStringLiteral("line %1 is not what was appended").arg(line)));
        }
    }

    // A long run, lines of all kinds, another long run: each reads back.
    void runsAndPackedLinesMeet()
    {
        RepeatingLines store;
        store.append(0);
        store.appendRepeated({requestLine, assignmentLine}, 3'000'000'000);
        std::vector<std::uint32_t> tail;
        // 10,000 different texts with no repetition, up to 69,993, so that some numbers do not fit
        // in 16 bits.
        for (std::uint32_t text = 0; text < 70'000; text += 7)
            tail.push_back(text);
        for (std::uint32_t text : tail)
            store.append(text);
        store.appendRepeated({requestLine}, 5000);
        store.append(assignmentLine);

        const std::uint64_t tailFirst = 6'000'000'001;
        QCOMPARE(store.size(), tailFirst + tail.size() + 5001);
        QCOMPARE(store.at(0), std::uint32_t{0});
        QCOMPARE(store.at(1), requestLine);
        QCOMPARE(store.at(tailFirst - 1), assignmentLine);
        for (std::size_t index = 0; index < tail.size(); ++index)
            QCOMPARE(store.at(tailFirst + index), tail[index]);
        QCOMPARE(store.at(tailFirst + tail.size() + 4999), requestLine);
        QCOMPARE(store.at(store.size() - 1), assignmentLine);
        // Six billion lines within 64 KB: the cost of a run must not grow with its length.
        QVERIFY(store.bytes() < 64 * 1024);
    }

    // The operator reads, where the given-up lines were, which lines went and why.
    void givenUpRowsSayWhatWasGivenUp()
    {
        LongLog log(4 * sizeof(RepeatingLines::Block));
        LogView view;
        view.setLog(&log);
        QSignalSpy shown(&view, &LogView::linesShown);
        log.append("Listening on IP: 192.168.1.20");
        QTRY_COMPARE(view.rowCount(), std::uint64_t{1});

        // Indexed by text number, so it needs an entry for each number that floodLines gives for
        // this mix.
        const std::string texts[] = {"", "Box requests IP address... ",
                                     "New IP address 192.168.1.21 assigned."};
        const std::vector<std::uint32_t> lines = floodLines(1'000'000, Mix{0.5});
        for (std::uint32_t text : lines)
            log.append(texts[text]);
        QTRY_COMPARE(view.rowCount(), lines.size() + 1);
        // The rows that changed are shown again.
        QCOMPARE(shown.last().at(0).toULongLong(), 0ull);

        // The 128 KB in the message is the budget of four blocks passed to LongLog; a change of
        // the block size or the factor changes this text.
        const QRegularExpressionMatch givenUp =
            QRegularExpression(
                QStringLiteral("^Lines 1 to (\\d+) given up to keep the log within 128 KB\\.$"))
                .match(log.line(0));
        QVERIFY2(givenUp.hasMatch(), qPrintable(log.line(0)));
        const std::uint64_t count = givenUp.captured(1).toULongLong();
        QVERIFY(count > 0 && count < lines.size());
        QCOMPARE(log.line(count - 1), log.line(0));
        QCOMPARE(log.line(count).toStdString(), texts[lines[count - 1]]);
        QCOMPARE(log.line(lines.size()).toStdString(), texts[lines.back()]);
        QVERIFY(log.memoryBytes() <=
                sizeof(RepeatingLines) + 4 * sizeof(RepeatingLines::Block) + 64);
    }
};

// The view catches up with the log through the event loop that QTRY_COMPARE runs, so this test
// needs an application object.
QTEST_MAIN(TestRepeatingLines)
#include "tst_repeatinglines.moc"
