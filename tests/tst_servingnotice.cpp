/*
 * Checks that a process says it serves for just as long as its ServingNotice lives. The question
 * is put three times, before, during and after that life, and must bring no answer, this process's
 * number, and no answer again.
 */
#include "ownruntimefolder.h"
#include "window/servingnotice.h"

#include <QCoreApplication>
#include <QTest>

#include <chrono>
#include <future>
#include <optional>

namespace {

// Asks as another window does, while this one's event loop runs to answer.
std::optional<qint64> askOtherWindow()
{
    // otherWindow runs in a thread of its own; waiting for it with get at once would stop the
    // event loop that has to answer, so qWait turns the loop between polls.
    auto asked = std::async(std::launch::async, &ServingNotice::otherWindow);
    while (asked.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QTest::qWait(10);
    return asked.get();
}

QString answerText(const std::optional<qint64>& answer)
{
    return answer ? QStringLiteral("process %1").arg(*answer) : QStringLiteral("no window");
}

} // namespace

class TestServingNotice : public QObject {
    Q_OBJECT

    OwnRuntimeFolder runtime;

private slots:
    void initTestCase()
    {
        QVERIFY2(runtime.isValid(), "could not make a runtime folder of the test's own");
    }

    // A window that serves answers the others of its user, which the system
    // may not tell who holds the port.
    void servingWindowNamesItself()
    {
        std::optional<qint64> answer = askOtherWindow();
        QVERIFY2(!answer, qPrintable(QStringLiteral("no window serves yet, but another window "
                                                    "answered in %1: %2")
                                         .arg(runtime.place(), answerText(answer))));
        {
            // The braces end the notice's life before the third question, so its destructor has to
            // withdraw the answer.
            ServingNotice notice;
            notice.serve();
            answer = askOtherWindow();
            const qint64 self = QCoreApplication::applicationPid();
            // An empty optional never equals a number, so silence fails here as a wrong process
            // does.
            QVERIFY2(answer == self,
                     qPrintable(QStringLiteral("the serving window (process %1) should have "
                                               "answered in %2, but %3 did")
                                    .arg(self)
                                    .arg(runtime.place(), answerText(answer))));
        }
        answer = askOtherWindow();
        QVERIFY2(!answer, qPrintable(QStringLiteral("the window no longer serves, but %1 still "
                                                    "answered in %2")
                                         .arg(answerText(answer), runtime.place())));
    }
};

QTEST_GUILESS_MAIN(TestServingNotice)
#include "tst_servingnotice.moc"
