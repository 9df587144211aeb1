/*
 * Checks the text that logcopy::copiedLines builds from a range of rows, given a callback that
 * returns one row's text. A range longer than the limit keeps its two ends, with one notice line
 * between them that counts what was left out. The callbacks here also record their calls, so the
 * tests see which rows were read as well as what was returned.
 */
#include "window/logcopy.h"

#include <QStringList>
#include <QTest>

#include <cstdint>
#include <set>

namespace {

// Row N of the log reads "row N".
QString row(std::uint64_t number)
{
    return QStringLiteral("row %1").arg(number);
}

} // namespace

// What a copy of the log's lines puts on the clipboard.
class TestLogCopy : public QObject {
    Q_OBJECT

private slots:
    void copiesTheLinesInOrder_data()
    {
        // QTest checks each value's type against its column, hence the ull suffixes in the rows
        // below.
        QTest::addColumn<qulonglong>("first");
        QTest::addColumn<qulonglong>("last");
        QTest::addColumn<qulonglong>("limit");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("one line") << 5ull << 5ull << 10ull << QStringList{"row 5"};
        QTest::newRow("the first line of the log")
            << 0ull << 2ull << 10ull << QStringList{"row 0", "row 1", "row 2"};
        // An empty range gives empty text, with no notice.
        QTest::newRow("nothing: last before first") << 4ull << 3ull << 10ull << QStringList{};
        // 99 - 90 + 1 = 10 rows just meets the limit, so nothing is left out.
        QTest::newRow("as many as one copy takes")
            << 90ull << 99ull << 10ull
            << QStringList{"row 90", "row 91", "row 92", "row 93", "row 94",
                           "row 95", "row 96", "row 97", "row 98", "row 99"};
        // Lines are numbered from 1 as the operator counts them: row 5 is line 6.
        QTest::newRow("one more than one copy takes")
            << 0ull << 10ull << 10ull
            << QStringList{"row 0",
                           "row 1",
                           "row 2",
                           "row 3",
                           "row 4",
                           "[... 1 lines left out, lines 6 to 6: one copy takes at most 10 lines "
                           "...]",
                           "row 6",
                           "row 7",
                           "row 8",
                           "row 9",
                           "row 10"};
        QTest::newRow("an odd limit: one more of the first")
            << 1000ull << 1020ull << 5ull
            << QStringList{"row 1000",
                           "row 1001",
                           "row 1002",
                           "[... 16 lines left out, lines 1,004 to 1,019: one copy takes at most "
                           "5 lines ...]",
                           "row 1019",
                           "row 1020"};
        QTest::newRow("a limit of two") << 0ull << 9ull << 2ull
                                        << QStringList{"row 0",
                                                       "[... 8 lines left out, lines 2 to 9: one "
                                                       "copy takes at most 2 lines ...]",
                                                       "row 9"};
    }

    // Only the lines copied are read: a flood's billions stay where they are.
    void copiesTheLinesInOrder()
    {
        QFETCH(qulonglong, first);
        QFETCH(qulonglong, last);
        QFETCH(qulonglong, limit);
        QFETCH(QStringList, lines);
        // A multiset keeps duplicates, so a row read twice fails the comparison; the order of
        // reading is not checked.
        std::multiset<std::uint64_t> read;
        const QString copy = logcopy::copiedLines(
            [&read](std::uint64_t number) {
                read.insert(number);
                return row(number);
            },
            first, last, limit);
        // Splitting empty text would otherwise give one empty string instead of the empty list
        // expected for an empty range. The next check compares the whole text and so catches stray
        // blank lines or a trailing newline that this one skips.
        QCOMPARE(copy.split(QLatin1Char('\n'), Qt::SkipEmptyParts), lines);
        QCOMPARE(copy, lines.join(QLatin1Char('\n')));
        std::multiset<std::uint64_t> copied;
        // The expected reads come from the expected lines: the notice starts with "[" and is
        // passed over, and mid(4) cuts "row " so that "row 1019" gives 1019.
        for (const QString& line : lines)
            if (line.startsWith(QLatin1String("row ")))
                copied.insert(line.mid(4).toULongLong());
        QCOMPARE(read, copied);
    }

    // The window's copy of a flood's log: the first and the newest 50,000
    // lines, and what lies between them named in counts with thousands marked.
    void copyOfAFloodHoldsItsEnds()
    {
        // Rows 0 to 6,000,000,001 make 6,000,000,002 lines, more than 32 bits can count.
        const std::uint64_t last = 6'000'000'001;
        std::uint64_t read = 0;
        // No limit is passed, so the default applies; the checks below tie it to copyLimit.
        const QString copy = logcopy::copiedLines(
            [&read](std::uint64_t number) {
                ++read;
                return row(number);
            },
            0, last);
        QCOMPARE(logcopy::copyLimit, std::uint64_t{100'000});
        QCOMPARE(read, logcopy::copyLimit);
        const QStringList lines = copy.split(QLatin1Char('\n'));
        // The 100,000 rows and the notice.
        QCOMPARE(lines.size(), 100'001);
        QCOMPARE(lines.first(), QStringLiteral("row 0"));
        QCOMPARE(lines[49'999], QStringLiteral("row 49999"));
        // 6,000,000,002 - 100,000 = 5,999,900,002 lines are left out. They are rows 50,000 to
        // 5,999,950,001, each named one higher because lines count from 1.
        QCOMPARE(lines[50'000], QStringLiteral("[... 5,999,900,002 lines left out, lines 50,001 to "
                                               "5,999,950,002: one copy takes at most 100,000 "
                                               "lines ...]"));
        // The second half starts at 6,000,000,001 - 50,000 + 1. As a row number this equals the
        // last line number in the notice, yet it is the row after it.
        QCOMPARE(lines[50'001], QStringLiteral("row 5999950002"));
        QCOMPARE(lines.last(), QStringLiteral("row 6000000001"));
    }
};

// Runs without an application object, which is enough while the tests handle only strings and
// numbers; a test using widgets or the clipboard would need a different main.
QTEST_APPLESS_MAIN(TestLogCopy)
#include "tst_logcopy.moc"
