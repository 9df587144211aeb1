#include "net/networkwatch.h"
#include "tests/ownnetwork.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>

namespace {

// Runs a command of the test's own network set-up; "" when it succeeded,
// else what it said.
QString run(const QString& command)
{
    const QStringList words = command.split(' ');
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(words.first(), words.mid(1));
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return command + ": " +
               (process.error() == QProcess::FailedToStart ? QStringLiteral("could not start")
                                                           : QString(process.readAll()));
    return {};
}

// The messages the kernel dropped for the watch's socket, the one in this
// namespace subscribed to links, addresses, routes and rules (groups 0xd1);
// -1 when there is none.
qint64 dropsOfTheWatch()
{
    QFile table(QStringLiteral("/proc/net/netlink"));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    table.readLine(); // the column names
    while (!table.atEnd()) {
        // sk Eth Pid Groups Rmem Wmem Dump Locks Drops Inode
        const QList<QByteArray> columns = table.readLine().simplified().split(' ');
        if (columns.size() >= 9 && columns[1] == "0" && columns[3] == "000000d1")
            return columns[8].toLongLong();
    }
    return -1;
}

} // namespace

// Every test changes the networks of a namespace of its own (tests/in-own-netns).
class TestNetworkWatch : public QObject {
    Q_OBJECT

private slots:
    void saysWhenTheNetworksChange_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("change");

        const QStringList link{"ip link add W type veth peer name Wp", "ip link set W up",
                               "ip link set Wp up"};
        const QStringList addressed = link + QStringList{"ip addr add 10.99.0.1/24 dev W"};
        QTest::newRow("a link added") << QStringList{} << "ip link add W type veth peer name Wp";
        QTest::newRow("a link set down") << link << "ip link set W down";
        QTest::newRow("an address added") << link << "ip addr add 10.99.0.1/24 dev W";
        QTest::newRow("an address removed") << addressed << "ip addr del 10.99.0.1/24 dev W";
        QTest::newRow("a route added") << addressed << "ip route add default via 10.99.0.2";
        QTest::newRow("a policy table's route added")
            << addressed << "ip route add default via 10.99.0.2 table 100";
        QTest::newRow("a rule added") << addressed << "ip rule add from 10.99.0.0/24 lookup 100";
    }

    void saysWhenTheNetworksChange()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, change);

        if (!inOwnNetwork())
            QSKIP(outsideOwnNetwork);
        madeLinks_ = true;
        for (const QString& command : before) {
            const QString failed = run(command);
            QVERIFY2(failed.isEmpty(), qPrintable(failed));
        }
        NetworkWatch watch;
        QSignalSpy changed(&watch, &NetworkWatch::changed);
        const QString failed = run(change);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QTRY_VERIFY2_WITH_TIMEOUT(changed.count() > 0, "no changed() within 5 s of the change",
                                  5000);
    }

    // More notices than the socket holds: the kernel drops some (ENOBUFS),
    // the watch still says so, goes quiet, and keeps watching.
    void saysSoWhenNoticesWereLost()
    {
        if (!inOwnNetwork())
            QSKIP(outsideOwnNetwork);
        madeLinks_ = true;
        for (const char* command : {"ip link add W type veth peer name Wp", "ip link set W up",
                                    "ip link set Wp up", "ip addr add 10.99.0.1/24 dev W"}) {
            const QString failed = run(command);
            QVERIFY2(failed.isEmpty(), qPrintable(failed));
        }
        QTemporaryFile batch;
        QVERIFY(batch.open());
        for (int i = 0; i < 20000; ++i)
            batch.write(QStringLiteral("route add 10.%1.%2.0/24 via 10.99.0.2\n")
                            .arg(100 + i / 250)
                            .arg(i % 250)
                            .toUtf8());
        batch.close();

        NetworkWatch watch;
        QSignalSpy changed(&watch, &NetworkWatch::changed);
        // The event loop does not run meanwhile: nothing reads the notices.
        QString failed = run("ip -batch " + batch.fileName());
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QVERIFY2(dropsOfTheWatch() > 0, "the kernel dropped none of the watch's notices");
        QTRY_VERIFY2_WITH_TIMEOUT(changed.count() > 0, "no changed() within 5 s of the overflow",
                                  5000);

        // Quiet within a few wake-ups: what was queued is read, and no more.
        for (int wait = 0; wait < 20 && !changed.isEmpty(); ++wait) {
            changed.clear();
            QTest::qWait(100);
        }
        QVERIFY2(changed.isEmpty(), "changed() still said 2 s after the last change");
        QTest::qWait(300);
        QCOMPARE(changed.count(), 0);

        failed = run(QStringLiteral("ip route add default via 10.99.0.2"));
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QTRY_VERIFY2_WITH_TIMEOUT(changed.count() > 0,
                                  "no changed() within 5 s of a change after the overflow", 5000);
    }

    // Only where this test made them: never the machine's own links.
    void cleanup()
    {
        if (!madeLinks_)
            return;
        madeLinks_ = false;
        run(QStringLiteral("ip link del W"));
        run(QStringLiteral("ip rule del from 10.99.0.0/24 lookup 100"));
    }

private:
    bool madeLinks_ = false;
};

QTEST_GUILESS_MAIN(TestNetworkWatch)
#include "tst_networkwatch.moc"
