#include "addresstesting.h"
#include "bootp/reply.h"
#include "bootp/responder.h"
#include "net/nmudp.h"
#include "replytesting.h"

#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

#include <memory>
#include <vector>

using namespace bootp;

namespace {

constexpr TAddressBytes newIPOnLoopback = {127, 0, 0, 21};
constexpr TAddressBytes serverIPOnLoopback = {127, 0, 0, 20};
const QHostAddress broadcastOnLoopback(QStringLiteral("127.0.0.255"));

class LinesLog : public MessageLog {
public:
    void append(std::string_view line) override { lines.emplace_back(line); }
    std::vector<std::string> lines;
};

// The real endpoint, but every destination it is given is replaced by one
// that no datagram can go to.
class UnusableDestination : public DatagramEndpoint {
public:
    explicit UnusableDestination(TNMUDP& udp) : udp_(udp) {}
    std::size_t read(std::span<std::uint8_t> buffer) override { return udp_.read(buffer); }
    void setRemoteHost(const std::string&) override { udp_.setRemoteHost("0.0.0.0"); }
    void send(std::span<const std::uint8_t> bytes) override { udp_.send(bytes); }

private:
    TNMUDP& udp_;
};

QByteArray request(int length, quint32 xid)
{
    QByteArray bytes(length, '\0');
    if (length >= 1)
        bytes[0] = 1; // BOOTREQUEST
    for (int i = 0; i < 4 && 4 + i < length; ++i)
        bytes[4 + i] = static_cast<char>(xid >> (8 * (3 - i)));
    return bytes;
}

QByteArray expectedReply(const QByteArray& request)
{
    return composedReply(request, newIPOnLoopback, serverIPOnLoopback).sent;
}

const std::string assignment = "New IP address 127.0.0.21 assigned.";

} // namespace

class TestResponder : public QObject {
    Q_OBJECT

    TAddressBytes NewIP = newIPOnLoopback;
    TAddressBytes ServerIP = serverIPOnLoopback;
    std::unique_ptr<TNMUDP> udp;
    std::unique_ptr<QUdpSocket> box;     // sends the requests
    std::unique_ptr<QUdpSocket> replies; // listens where the broadcasts go
    LinesLog log;
    std::vector<QNetworkDatagram> received;

    void sendRequest(const QByteArray& bytes)
    {
        QCOMPARE(box->writeDatagram(bytes, QHostAddress::LocalHost,
                                    static_cast<quint16>(udp->boundPort())),
                 bytes.size());
    }

    std::vector<Responder::Outcome> outcomes;

    void answerWith(DatagramEndpoint& endpoint)
    {
        connect(udp.get(), &TNMUDP::OnDataReceived, this, [this, &endpoint] {
            outcomes.push_back(Responder(endpoint, log, NewIP, ServerIP).answerDatagram());
        });
    }

private slots:
    void init()
    {
        udp = std::make_unique<TNMUDP>();
        box = std::make_unique<QUdpSocket>();
        QVERIFY(box->bind(QHostAddress::LocalHost, 0));
        replies = std::make_unique<QUdpSocket>();
        QVERIFY2(replies->bind(broadcastOnLoopback, 0), qPrintable(replies->errorString()));
        connect(replies.get(), &QUdpSocket::readyRead, this, [this] {
            while (replies->hasPendingDatagrams())
                received.push_back(replies->receiveDatagram());
        });
        udp->setRemotePort(replies->localPort());
        log.lines.clear();
        received.clear();
        outcomes.clear();
    }

    void cleanup()
    {
        udp.reset();
        box.reset();
        replies.reset();
    }

    void answersEachRequestWithTheReply()
    {
        answerWith(*udp);
        const QByteArray first = request(300, 0x11111111);
        const QByteArray second = request(300, 0x22222222);
        sendRequest(first);
        sendRequest(second);

        QTRY_COMPARE(received.size(), std::size_t{2});
        for (const auto& [datagram, sent] :
             {std::pair{received[0], first}, std::pair{received[1], second}}) {
            QCOMPARE(datagram.data(), expectedReply(sent));
            QCOMPARE(datagram.senderPort(), udp->boundPort());
            QCOMPARE(datagram.destinationAddress(), broadcastOnLoopback);
        }
        const std::vector<std::string> expected = {std::string(requestLine), assignment,
                                                   std::string(requestLine), assignment};
        QCOMPARE(log.lines, expected);
    }

    void answersAnyLength_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("empty datagram") << 0;
        QTest::newRow("1 byte") << 1;
        QTest::newRow("1500 bytes") << 1500;
    }

    void answersAnyLength()
    {
        QFETCH(int, length);
        answerWith(*udp);
        const QByteArray bytes = request(length, 0x33333333);
        sendRequest(bytes);

        QTRY_COMPARE(received.size(), std::size_t{1});
        QCOMPARE(received[0].data(), expectedReply(bytes));
        QCOMPARE(log.lines.size(), std::size_t{2});
        QCOMPARE(outcomes, std::vector{Responder::Outcome::Answered});
    }

    void failedSendLeavesOnlyTheRequestLine()
    {
        UnusableDestination unusable(*udp);
        answerWith(unusable);
        sendRequest(request(300, 0x44444444));

        QTRY_COMPARE(log.lines.size(), std::size_t{1});
        QCOMPARE(log.lines[0], std::string(requestLine));
        QTest::qWait(50);
        QCOMPARE(log.lines.size(), std::size_t{1});
        QVERIFY(received.empty());
        QCOMPARE(outcomes, std::vector{Responder::Outcome::SendFailed});
    }

    // Each datagram of a burst is announced once and answered. The burst goes
    // in slices that a default receive buffer holds, each several batches.
    void answersBurst()
    {
        answerWith(*udp);
        QSignalSpy announced(udp.get(), &TNMUDP::OnDataReceived);
        constexpr int burst = 1000;
        constexpr int slice = 4 * TNMUDP::datagramsPerWakeUp;
        for (quint32 xid = 0; xid < burst; ++xid) {
            sendRequest(request(300, xid));
            if ((xid + 1) % slice == 0)
                QTRY_COMPARE(received.size(), std::size_t{xid + 1});
        }

        QTRY_COMPARE(received.size(), std::size_t{burst});
        QCOMPARE(announced.size(), burst);
        QCOMPARE(log.lines.size(), std::size_t{2 * burst});
        for (quint32 xid = 0; xid < burst; ++xid)
            QCOMPARE(received[xid].data(), expectedReply(request(300, xid)));
    }
};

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

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TestResponder responder;
    TestEndpoint endpoint;
    return QTest::qExec(&responder, argc, argv) | QTest::qExec(&endpoint, argc, argv);
}

#include "tst_responder.moc"
