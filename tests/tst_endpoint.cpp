#include "net/nmudp.h"

#include <QTest>

#include <vector>

class TestEndpoint : public QObject {
    Q_OBJECT

private slots:
    void refusesUnusableDestinations_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("any address") << "0.0.0.0";
        QTest::newRow("empty") << "";
    }

    void refusesUnusableDestinations()
    {
        QFETCH(QString, host);
        TNMUDP udp;
        udp.setRemotePort(9);
        udp.setRemoteHost(host.toStdString());
        const std::uint8_t byte = 0;
        try {
            udp.send(std::span(&byte, 1));
            QFAIL("no error raised");
        } catch (const UDPSockError& error) {
            QCOMPARE(error.cause(), UDPSockError::Cause::Destination);
        }
    }

    // A destination is judged anew whenever RemoteHost changes.
    void followsTheRemoteHost()
    {
        TNMUDP udp;
        udp.setRemotePort(9);
        const std::uint8_t byte = 0;
        for (const char* usable : {"127.0.0.1", "localhost", "127.0.0.2"}) {
            udp.setRemoteHost(usable);
            udp.send(std::span(&byte, 1));
            udp.setRemoteHost("");
            QVERIFY_THROWS_EXCEPTION(UDPSockError, udp.send(std::span(&byte, 1)));
        }
    }

    void raisesWhenTheSystemRefuses()
    {
        TNMUDP udp;
        udp.setRemotePort(9);
        udp.setRemoteHost("127.0.0.1");
        const std::vector<std::uint8_t> tooLong(70000);
        QVERIFY_THROWS_EXCEPTION(UDPSockError, udp.send(tooLong));
    }

    void refusesAPortInUse()
    {
        TNMUDP holder;
        TNMUDP second;
        try {
            second.setLocalPort(holder.boundPort());
            QFAIL("the port was shared");
        } catch (const PortRefused& error) {
            QCOMPARE(error.reason(), PortRefused::Reason::AddressInUse);
        }
    }
};

QTEST_GUILESS_MAIN(TestEndpoint)
#include "tst_endpoint.moc"
