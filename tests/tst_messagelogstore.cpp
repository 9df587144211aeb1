#include "window/messagelogstore.h"

#include <QTest>

#include <string>
#include <vector>

// The log gives back each line as it was appended, however its texts
// repeat, also once it has been cleared.
class TestMessageLogStore : public QObject {
    Q_OBJECT

    static void append(MessageLogStore& log, const std::vector<std::string>& lines)
    {
        for (const std::string& line : lines)
            log.append(line);
    }
    static void expect(const MessageLogStore& log, const std::vector<std::string>& lines)
    {
        QCOMPARE(log.lineCount(), lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i)
            QCOMPARE(log.line(i), QString::fromStdString(lines[i]));
    }

private slots:
    void givesBackEachLine()
    {
        MessageLogStore log;
        // Two texts by turns, as requests log them; a third between; one
        // text again and again; and an empty line.
        const std::vector<std::string> lines = {"Box requests IP address... ",
                                                "New IP address 192.168.1.21 assigned.",
                                                "Box requests IP address... ",
                                                "Listening on IP: 192.168.1.20",
                                                "New IP address 192.168.1.21 assigned.",
                                                "New IP address 192.168.1.21 assigned.",
                                                "",
                                                "Box requests IP address... "};
        append(log, lines);
        expect(log, lines);
        log.clear();
        const std::vector<std::string> after = {"New IP address 10.0.0.7 assigned.",
                                                "Box requests IP address... ", ""};
        append(log, after);
        expect(log, after);
    }
};

QTEST_GUILESS_MAIN(TestMessageLogStore)

#include "tst_messagelogstore.moc"
