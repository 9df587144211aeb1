#include "window/servingnotice.h"

#include <QCoreApplication>
#include <QTest>

#include <chrono>
#include <future>
#include <optional>

class TestServingNotice : public QObject {
    Q_OBJECT

private slots:
    // A window that serves answers the others of its user, which the system
    // may not tell who holds the port.
    void servingWindowNamesItself()
    {
        const auto askOtherWindow = [] {
            auto asked = std::async(std::launch::async, &ServingNotice::otherWindow);
            while (asked.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
                QTest::qWait(10);
            return asked.get();
        };
        QCOMPARE(askOtherWindow(), std::optional<qint64>());
        {
            ServingNotice notice;
            notice.serve();
            QCOMPARE(askOtherWindow(), std::optional<qint64>(QCoreApplication::applicationPid()));
        }
        QCOMPARE(askOtherWindow(), std::optional<qint64>());
    }
};

QTEST_GUILESS_MAIN(TestServingNotice)
#include "tst_servingnotice.moc"
