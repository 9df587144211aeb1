#include "net/portopener.h"
#include "ownnetwork.h"

#include <QNetworkDatagram>
#include <QTest>
#include <QUdpSocket>

#include <memory>
#include <system_error>

namespace {

constexpr quint16 bootpServerPort = 67;

platform::PortOpener builtOpener()
{
    platform::PortOpener opener;
    opener.found = true;
    opener.path = BST_BUILT_PORT_OPENER;
    return opener;
}

} // namespace

// The built port opener and the window's end of it, in a network namespace
// of the test's own where the opener may open port 67: as root, or, for any
// other user, as root of a user namespace of its own (tests/in-own-netns).
// What the window is handed must be the socket the opener bound.
class TestPortOpener : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!inOwnNetwork())
            QFAIL(outsideOwnNetwork);
    }

    // The answer is read whatever it says.
    void handsOverTheBoundSocket_data()
    {
        QTest::addColumn<bool>("held");
        QTest::newRow("the port free") << false;
        QTest::newRow("the port held by another program") << true;
    }

    void handsOverTheBoundSocket()
    {
        QFETCH(bool, held);
        QUdpSocket holder;
        if (held)
            QVERIFY2(holder.bind(QHostAddress::AnyIPv4, bootpServerPort,
                                 QAbstractSocket::DontShareAddress),
                     qPrintable("the test could not hold port 67 itself: " + holder.errorString()));

        const platform::OpenedPort opened = platform::runPortOpener(builtOpener());
        const std::error_code error(opened.error, std::generic_category());
        if (held) {
            QCOMPARE(error, std::make_error_code(std::errc::address_in_use));
            QCOMPARE(opened.descriptor, std::intptr_t{-1});
            return;
        }
        QVERIFY2(!error, qPrintable(QStringLiteral("the port opener %1 answered: %2")
                                        .arg(QStringLiteral(BST_BUILT_PORT_OPENER),
                                             QString::fromStdString(error.message()))));
        QVERIFY(opened.descriptor >= 0);

        QUdpSocket adopted;
        QVERIFY2(adopted.setSocketDescriptor(opened.descriptor, QAbstractSocket::BoundState),
                 qPrintable(QStringLiteral("descriptor %1 is no socket Qt can adopt: %2")
                                .arg(opened.descriptor)
                                .arg(adopted.errorString())));
        QCOMPARE(adopted.socketType(), QAbstractSocket::UdpSocket);
        QCOMPARE(adopted.localAddress(), QHostAddress(QHostAddress::AnyIPv4));
        QCOMPARE(adopted.localPort(), bootpServerPort);

        // What a box sends to port 67 arrives on it.
        QUdpSocket box;
        const QByteArray request("a request to port 67");
        QVERIFY(box.bind(QHostAddress::LocalHost, 0));
        QCOMPARE(box.writeDatagram(request, QHostAddress::LocalHost, bootpServerPort),
                 qint64(request.size()));
        QVERIFY2(adopted.waitForReadyRead(5000),
                 "nothing arrived on the handed socket within 5 s of a datagram to 127.0.0.1:67");
        const QNetworkDatagram arrived = adopted.receiveDatagram();
        QCOMPARE(arrived.data(), request);
        QCOMPARE(arrived.senderPort(), int(box.localPort()));
    }
};

QTEST_GUILESS_MAIN(TestPortOpener)
#include "tst_portopener.moc"
