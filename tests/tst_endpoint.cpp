#include "net/networks.h"
#include "net/nmudp.h"
#include "ownnetwork.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <map>
#include <optional>
#include <thread>
#include <vector>

namespace {

// Datagrams to the endpoint from a box on loopback, each carrying its number.
class Box {
public:
    explicit Box(const TNMUDP& endpoint) : port_(static_cast<quint16>(endpoint.boundPort()))
    {
        QVERIFY(socket_.bind(QHostAddress::LocalHost, 0));
    }
    void send(int count)
    {
        for (int i = 0; i < count; ++i) {
            const QByteArray number = QByteArray::number(next_++);
            QCOMPARE(socket_.writeDatagram(number, QHostAddress::LocalHost, port_), number.size());
        }
    }
    quint16 port() const { return socket_.localPort(); }

private:
    QUdpSocket socket_;
    quint16 port_;
    int next_ = 0;
};

// The numbers of the announced datagrams, in the order announced.
struct Announced {
    explicit Announced(TNMUDP& endpoint) : endpoint(endpoint) {}
    int take()
    {
        std::array<std::uint8_t, 16> bytes{};
        const std::size_t size = endpoint.read(bytes);
        return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(size))
            .toInt();
    }
    TNMUDP& endpoint;
    std::vector<int> numbers;
};

// The system's number for the loopback link, 0 when it lists none.
int loopbackIndex()
{
    for (const Network& network : platform::networks().value_or(std::vector<Network>{})) {
        if (network.loopback)
            return network.interfaceIndex;
    }
    return 0;
}

std::vector<int> upTo(int count)
{
    std::vector<int> numbers(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        numbers[static_cast<std::size_t>(i)] = i;
    return numbers;
}

// Answers each datagram announced, in one batch of them, with one of
// sizes[its number] bytes that starts with its number, to where the
// endpoint is set to send; keeps what it is told of each.
struct Answers : SendReceiver {
    Answers(TNMUDP& udp, const QList<int>& sizes) : udp(udp), sizes(sizes), announced(udp) {}
    void answer()
    {
        const int number = announced.take();
        QByteArray bytes = QByteArray::number(number) + ' ';
        bytes.resize(sizes.at(number), '.');
        udp.send(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                           static_cast<std::size_t>(bytes.size())),
                 *this);
    }
    void sent(std::string_view failure) override { failures.emplace_back(failure); }
    // The requests wait together, so that one wake-up takes them all.
    void batch(Box& box, int count)
    {
        udp.holdDatagrams(true);
        box.send(count);
        udp.holdDatagrams(false);
    }

    TNMUDP& udp;
    QList<int> sizes;
    Announced announced;
    std::vector<std::string> failures;
};

// Each datagram that arrived, by the number it starts with: its size, or
// -1 when it came more than once in different sizes.
std::map<int, int> arrivedBy(QUdpSocket& listener, std::size_t atLeast)
{
    std::map<int, int> sizes;
    // What arrived by then is compared; the caller says what is missing.
    (void)QTest::qWaitFor(
        [&] {
            while (listener.hasPendingDatagrams()) {
                const QByteArray data = listener.receiveDatagram().data();
                const int number = data.left(data.indexOf(' ')).toInt();
                const auto [at, first] = sizes.emplace(number, int(data.size()));
                if (!first && at->second != data.size())
                    at->second = -1;
            }
            return sizes.size() >= atLeast;
        },
        5000);
    return sizes;
}

std::map<int, int> bySize(const QList<int>& sizes)
{
    std::map<int, int> expected;
    for (int number = 0; number < sizes.size(); ++number)
        expected[number] = sizes.at(number);
    return expected;
}

// Runs a command of the test's own network set-up; "" when it succeeded,
// else what it said.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return program + ' ' + arguments.join(' ') + ": " +
               (process.error() == QProcess::FailedToStart ? QStringLiteral("could not start")
                                                           : QString(process.readAll()));
    return {};
}

// A datagram of SIZE bytes that starts with TEXT and a blank.
QByteArray datagramOf(const QByteArray& text, int size)
{
    QByteArray bytes = text + ' ';
    bytes.resize(size, '.');
    return bytes;
}

std::span<const std::uint8_t> bytesOf(const QByteArray& bytes)
{
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()),
            static_cast<std::size_t>(bytes.size())};
}

// What LISTENER got, each datagram's text up to its first blank, once
// COUNT came or 5 s passed.
QList<QByteArray> arrivedTexts(QUdpSocket& listener, int count)
{
    QList<QByteArray> texts;
    (void)QTest::qWaitFor(
        [&] {
            while (listener.hasPendingDatagrams()) {
                const QByteArray data = listener.receiveDatagram().data();
                texts.append(data.left(data.indexOf(' ')));
            }
            return texts.size() >= count;
        },
        5000);
    return texts;
}

// A port on 127.0.0.1 that nothing holds: a datagram sent there brings back
// an ICMP port unreachable.
quint16 closedPort()
{
    QUdpSocket holder;
    if (!holder.bind(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = holder.localPort();
    holder.close();
    return port;
}

// What a command of the test's own network set-up printed; empty when it
// failed.
QString output(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

} // namespace

class TestEndpoint : public QObject {
    Q_OBJECT

private slots:
    void refusesUnusableDestinations_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("any address") << "0.0.0.0";
        QTest::newRow("empty") << "";
        // Looked up, a name would block the window's thread; the program
        // sets dotted addresses alone.
        QTest::newRow("host name") << "localhost";
    }

    void refusesUnusableDestinations()
    {
        QFETCH(QString, host);
        TNMUDP udp;
        udp.setRemotePort(9);
        udp.setRemoteHost(host.toStdString());
        QCOMPARE(QString::fromStdString(udp.RemoteHost()), host);
        const QString refusal = "No usable destination: '" + host + "'";
        const std::uint8_t byte = 0;
        try {
            udp.send(std::span(&byte, 1));
            QFAIL("no error raised");
        } catch (const UDPSockError& error) {
            QCOMPARE(error.cause(), UDPSockError::Cause::Destination);
            QCOMPARE(QString::fromStdString(error.what()), refusal);
        }
        struct Told : SendReceiver {
            std::vector<std::string> failures;
            void sent(std::string_view failure) override { failures.emplace_back(failure); }
        } told;
        udp.send(std::span(&byte, 1), told);
        QCOMPARE(told.failures.size(), std::size_t{1});
        QCOMPARE(QString::fromStdString(told.failures[0]),
                 "the reply has no address to go to: " + refusal);
    }

    // A destination is judged anew whenever RemoteHost changes.
    void followsTheRemoteHost()
    {
        TNMUDP udp;
        udp.setRemotePort(9);
        const std::uint8_t byte = 0;
        for (const char* usable : {"127.0.0.1", "127.0.0.2"}) {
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

    // What a handler hands over while a batch is announced is told in the
    // order handed over, each after its own datagram was announced (on a
    // system that reads a batch at once, after the whole batch): refused by
    // the system (port 0) or for want of a destination, and the datagrams
    // after those still go.
    void tellsEachSendOfABatchInTurn()
    {
        TNMUDP udp;
        QUdpSocket listener;
        QVERIFY(listener.bind(QHostAddress::LocalHost, 0));
        struct Trace : SendReceiver {
            std::vector<QString> events;
            std::vector<int> handedOver;
            std::size_t told = 0;
            void sent(std::string_view failure) override
            {
                events.push_back(QStringLiteral("told %1%2")
                                     .arg(handedOver.at(told++))
                                     .arg(failure.empty() ? "" : " refused"));
            }
        } trace;
        Announced announced(udp);
        connect(&udp, &TNMUDP::OnDataReceived, this, [&] {
            const int number = announced.take();
            trace.events.push_back(QStringLiteral("announced %1").arg(number));
            udp.setRemoteHost(number % 4 == 2 ? "0.0.0.0" : "127.0.0.1");
            udp.setRemotePort(number % 4 == 1 ? 0 : listener.localPort());
            const QByteArray bytes = QByteArray::number(number);
            trace.handedOver.push_back(number);
            udp.send(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                               static_cast<std::size_t>(bytes.size())),
                     trace);
        });
        constexpr int count = 8;
        Box box(udp);
        box.send(count);
        QTRY_COMPARE_WITH_TIMEOUT(trace.told, std::size_t{count}, 5000);

        std::vector<QString> told;
        std::copy_if(trace.events.begin(), trace.events.end(), std::back_inserter(told),
                     [](const QString& event) { return event.startsWith("told"); });
        QCOMPARE(told,
                 (std::vector<QString>{"told 0", "told 1 refused", "told 2 refused", "told 3",
                                       "told 4", "told 5 refused", "told 6 refused", "told 7"}));
        for (int number = 0; number < count; ++number) {
            const auto at = [&](const QString& event) {
                return std::find(trace.events.begin(), trace.events.end(), event) -
                       trace.events.begin();
            };
            const QString tell = told[static_cast<std::size_t>(number)];
            QVERIFY2(at(QStringLiteral("announced %1").arg(number)) < at(tell),
                     qPrintable(tell + " came before its datagram was announced"));
        }
        if (DatagramSocket::habits.datagramsPerRead >= count)
            QCOMPARE(trace.events[count], QStringLiteral("told 0"));
        std::vector<QByteArray> arrived;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                while (listener.hasPendingDatagrams())
                    arrived.push_back(listener.receiveDatagram().data());
                return arrived.size() >= 4;
            }(),
            5000);
        QCOMPARE(arrived, (std::vector<QByteArray>{"0", "3", "4", "7"}));
    }

    // A batch of replies goes out as the datagrams handed over, each whole
    // and once: alike ones (which the system may send as one and cut), and
    // those that differ in size.
    void sendsABatchAsItsDatagrams_data()
    {
        QTest::addColumn<QList<int>>("sizes");
        QTest::newRow("16 alike") << QList<int>(16, 300);
        QList<int> alternating;
        for (int number = 0; number < 16; ++number)
            alternating.append(number % 2 ? 299 : 300);
        QTest::newRow("every other a byte shorter") << alternating;
        QList<int> lastShorter(15, 300);
        lastShorter.append(120);
        QTest::newRow("the last shorter") << lastShorter;
        QTest::newRow("a batch's worth of the largest the endpoint holds")
            << QList<int>(TNMUDP::datagramsPerWakeUp, 1024);
    }
    void sendsABatchAsItsDatagrams()
    {
        QFETCH(QList<int>, sizes);
        QUdpSocket listener;
        QVERIFY(listener.bind(QHostAddress::LocalHost, 0));
        listener.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 1 << 20);
        TNMUDP udp;
        udp.setRemoteHost("127.0.0.1");
        udp.setRemotePort(listener.localPort());
        Answers answers(udp, sizes);
        connect(&udp, &TNMUDP::OnDataReceived, this, [&] { answers.answer(); });
        Box box(udp);
        answers.batch(box, int(sizes.size()));
        QTRY_COMPARE_WITH_TIMEOUT(answers.failures.size(), std::size_t(sizes.size()), 5000);
        QCOMPARE(answers.failures, std::vector<std::string>(std::size_t(sizes.size())));

        // Each arrived: its number and size, in the order they came.
        std::vector<std::pair<int, int>> arrived;
        const auto take = [&] {
            while (listener.hasPendingDatagrams()) {
                const QByteArray data = listener.receiveDatagram().data();
                arrived.emplace_back(data.left(data.indexOf(' ')).toInt(), int(data.size()));
            }
            return arrived.size();
        };
        QTRY_VERIFY_WITH_TIMEOUT(take() >= std::size_t(sizes.size()), 5000);
        QTest::qWait(50);
        take();
        std::vector<std::pair<int, int>> expected;
        for (int number = 0; number < sizes.size(); ++number)
            expected.emplace_back(number, sizes.at(number));
        QCOMPARE(arrived, expected);
    }

    // By a link whose MTU is below a datagram and its headers, the system
    // sends the datagrams (in fragments) but not a batch of them as one: a
    // batch of broadcasts by it still goes, each whole, and so does the next.
    // Needs a network of the test's own, for that link.
    void sendsABatchByALinkThatCannotTakeItAsOne()
    {
#ifndef Q_OS_LINUX
        QSKIP("the link is made with Linux's ip");
#endif
        if (!inOwnNetwork())
            QSKIP(outsideOwnNetwork);
        const QString link = QStringLiteral("bstnarrow0");
        for (const QStringList& command :
             {QStringList{"ip", "link", "add", link, "type", "veth", "peer", "name", "bstnarrow1"},
              QStringList{"ip", "addr", "add", "10.77.0.1/24", "dev", link},
              QStringList{"ip", "link", "set", link, "mtu", "320", "up"},
              QStringList{"ip", "link", "set", "bstnarrow1", "up"}}) {
            const QString failed = run(command.first(), command.mid(1));
            QVERIFY2(failed.isEmpty(), qPrintable(failed));
        }
        QUdpSocket listener;
        QVERIFY(listener.bind(QHostAddress::AnyIPv4, 0));
        TNMUDP udp;
        udp.setRemoteHost("10.77.0.255");
        udp.setRemotePort(listener.localPort());
        udp.setSendInterface(QNetworkInterface::interfaceIndexFromName(link));
        const QList<int> sizes(32, 300);
        Answers answers(udp, sizes);
        connect(&udp, &TNMUDP::OnDataReceived, this, [&] { answers.answer(); });
        Box box(udp);
        answers.batch(box, 16);
        QTRY_COMPARE_WITH_TIMEOUT(answers.failures.size(), std::size_t{16}, 5000);
        answers.batch(box, 16);
        QTRY_COMPARE_WITH_TIMEOUT(answers.failures.size(), std::size_t{32}, 5000);
        QCOMPARE(answers.failures, std::vector<std::string>(32));
        // The system loops a broadcast back to this host too: each may come twice.
        QCOMPARE(arrivedBy(listener, 32), bySize(sizes));
    }

    // A datagram that the link's own queue drops (a tbf of the test's own,
    // which cuts what is over its burst itself, or takes a batch whole) is
    // told refused, in words, and no more are told sent than the queue
    // sent: one datagram a call and a batch alike. Needs a network of the
    // test's own, for that link.
    void tellsWhatTheLinksQueueDrops_data()
    {
        QTest::addColumn<QString>("queue");
        QTest::addColumn<bool>("batched");
        const QString small = QStringLiteral("rate 1mbit burst 3000 limit 3000");
        QTest::newRow("one a call") << small << false;
        QTest::newRow("a batch") << small << true;
        QTest::newRow("a batch, a burst that takes it whole")
            << QStringLiteral("rate 1mbit burst 32000 limit 3000") << true;
    }
    void tellsWhatTheLinksQueueDrops()
    {
#ifndef Q_OS_LINUX
        QSKIP("the link and its queue are made with Linux's ip and tc");
#endif
        // Judged before the first row adds its link, which the next rows find.
        static const bool ownNetwork = inOwnNetwork();
        if (!ownNetwork)
            QSKIP(outsideOwnNetwork);
        QFETCH(QString, queue);
        QFETCH(bool, batched);
        const QString link = QStringLiteral("bstqueue0");
        if (QNetworkInterface::interfaceIndexFromName(link) == 0) {
            for (const QStringList& command :
                 {QStringList{"ip", "link", "add", link, "type", "veth", "peer", "name",
                              "bstqueue1"},
                  QStringList{"sysctl", "-qw", "net.ipv6.conf.bstqueue0.disable_ipv6=1"},
                  QStringList{"ip", "addr", "add", "10.78.0.1/24", "dev", link},
                  QStringList{"ip", "link", "set", link, "up"},
                  QStringList{"ip", "link", "set", "bstqueue1", "up"}}) {
                const QString failed = run(command.first(), command.mid(1));
                QVERIFY2(failed.isEmpty(), qPrintable(failed));
            }
        }
        (void)run("tc", {"qdisc", "del", "dev", link, "root"});
        const QString added =
            run("tc", QStringList{"qdisc", "add", "dev", link, "root", "tbf"} + queue.split(' '));
        QVERIFY2(added.isEmpty(), qPrintable(added));

        const std::unique_ptr<DatagramSocket> socket = DatagramSocket::bind(0);
        const QByteArray reply = datagramOf("reply", 300);
        const std::uint32_t broadcast = QHostAddress("10.78.0.255").toIPv4Address();
        const int index = QNetworkInterface::interfaceIndexFromName(link);
        // Four batches' worth, more than the larger burst and the queue hold.
        std::vector<DatagramSocket::Outgoing> datagrams(
            4 * DatagramBatch::capacity, {bytesOf(reply), broadcast, 9, index, "not told"});
        for (std::size_t at = 0; at < datagrams.size(); at += batched ? DatagramBatch::capacity : 1)
            socket->send(std::span(datagrams).subspan(at, batched ? DatagramBatch::capacity : 1));

        // What the queue sent, once it holds nothing more.
        QString statistics;
        const auto drained = [&] {
            statistics = output("tc", {"-s", "qdisc", "show", "dev", link});
            return statistics.contains(QLatin1String("backlog 0b 0p"));
        };
        QVERIFY2(QTest::qWaitFor(drained, 5000),
                 qPrintable("the queue still held datagrams after 5 s: " + statistics));
        const QRegularExpressionMatch sent =
            QRegularExpression(QStringLiteral("Sent \\d+ bytes (\\d+) pkt")).match(statistics);
        QVERIFY2(sent.hasMatch(), qPrintable("tc said: " + statistics));
        const int queueSent = sent.captured(1).toInt();
        const auto told =
            std::ranges::count_if(datagrams, [](const DatagramSocket::Outgoing& datagram) {
                return datagram.failure.empty();
            });
        for (const DatagramSocket::Outgoing& datagram : datagrams) {
            QVERIFY2(datagram.failure.empty() || datagram.failure.starts_with(
                                                     "the network adapter's queue is full: "
                                                     "Dropped by this PC's own queue for the link"),
                     datagram.failure.c_str());
        }
        QVERIFY2(told > 0, "the queue took none");
        QVERIFY2(told < std::ssize(datagrams),
                 qPrintable(QStringLiteral("all told sent, %1 sent").arg(queueSent)));
        QVERIFY2(told <= queueSent,
                 qPrintable(QStringLiteral("%1 told sent, %2 sent").arg(told).arg(queueSent)));
    }

    // A receiver that settles as it goes away, mid-batch, is told before it
    // is gone, and never after.
    void tellsAReceiverBeforeItGoesAway()
    {
        TNMUDP udp;
        udp.setRemoteHost("127.0.0.1");
        udp.setRemotePort(9);
        std::vector<bool> toldBeforeGone;
        struct Once : SendReceiver {
            Once(TNMUDP& udp, std::vector<bool>& toldBeforeGone)
                : udp(udp), toldBeforeGone(toldBeforeGone)
            {
            }
            ~Once()
            {
                udp.settle();
                toldBeforeGone.push_back(told);
            }
            void sent(std::string_view) override { told = true; }
            TNMUDP& udp;
            std::vector<bool>& toldBeforeGone;
            bool told = false;
        };
        connect(&udp, &TNMUDP::OnDataReceived, this, [&] {
            Once once(udp, toldBeforeGone);
            const std::uint8_t byte = 1;
            udp.send(std::span(&byte, 1), once);
        });
        Box box(udp);
        box.send(5);
        QTRY_COMPARE_WITH_TIMEOUT(toldBeforeGone.size(), std::size_t{5}, 5000);
        QCOMPARE(toldBeforeGone, std::vector<bool>(5, true));
    }

    // Each datagram is announced once, in order, with its size and sender,
    // also when more wait than one wake-up takes.
    void announcesABurstWholeAndInOrder()
    {
        TNMUDP udp;
        Box box(udp);
        Announced announced(udp);
        QString sender;
        int senderPort = 0;
        connect(&udp, &TNMUDP::OnDataReceived, this,
                [&](QObject* from, int size, const QString& fromIP, int port) {
                    QCOMPARE(from, &udp);
                    const int number = announced.take();
                    QCOMPARE(size, QByteArray::number(number).size());
                    announced.numbers.push_back(number);
                    sender = fromIP;
                    senderPort = port;
                });
        const int burst = 3 * TNMUDP::datagramsPerWakeUp + 5;
        box.send(burst);
        QTRY_COMPARE(announced.numbers.size(), std::size_t(burst));
        QCOMPARE(announced.numbers, upTo(burst));
        QCOMPARE(sender, QStringLiteral("127.0.0.1"));
        QCOMPARE(senderPort, int(box.port()));
    }

    // The handler learns where the datagram came from and by which link.
    void announcesTheArrival()
    {
        TNMUDP udp;
        Box box(udp);
        std::optional<Arrival> arrival;
        connect(&udp, &TNMUDP::OnDataReceived, this, [&] { arrival = udp.arrival(); });
        box.send(1);
        QTRY_VERIFY2(arrival.has_value(), "no datagram announced within 5 s");
        QCOMPARE(arrival->sender, QHostAddress(QHostAddress::LocalHost).toIPv4Address());
        QCOMPARE(arrival->senderPort, box.port());
        QCOMPARE(arrival->localAddress, QHostAddress(QHostAddress::LocalHost).toIPv4Address());
        QVERIFY(arrival->interfaceIndex != 0);
        QCOMPARE(arrival->interfaceIndex, loopbackIndex());
    }

    // A datagram that the system refuses in the middle of a batch is told so,
    // in words, and the datagrams after it still go, each told truly: by the
    // socket's batch send (one call for all where the system has one) and by
    // the endpoint's batch of replies. Refused for its size, its link, or
    // (in a network of the test's own, with no route but loopback's) its
    // destination alone, alike in all else to the datagrams around it.
    void sendsTheRestAfterARefusedDatagram_data()
    {
        QTest::addColumn<bool>("byTheEndpoint");
        QTest::addColumn<int>("refusedSize");
        QTest::addColumn<int>("refusedLink");
        QTest::addColumn<QString>("refusedHost");
        QTest::addColumn<QString>("why");
        for (const bool byTheEndpoint : {false, true}) {
            const char* const by = byTheEndpoint ? "endpoint" : "socket";
            QTest::addRow("%s: longer than a UDP datagram holds", by)
                << byTheEndpoint << 65508 << 0 << "127.0.0.1" << QString();
            QTest::addRow("%s: by a link that does not exist", by)
                << byTheEndpoint << 300 << 999999 << "127.0.0.1" << QString();
            QTest::addRow("%s: to a network without a route", by)
                << byTheEndpoint << 300 << 0 << "10.99.0.1"
                << "the box's network cannot be reached: ";
        }
    }
    void sendsTheRestAfterARefusedDatagram()
    {
        QFETCH(bool, byTheEndpoint);
        QFETCH(int, refusedSize);
        QFETCH(int, refusedLink);
        QFETCH(QString, refusedHost);
        QFETCH(QString, why);
        // Outside a network of the test's own the routes would send it away.
        if (!QHostAddress(refusedHost).isLoopback() && !inOwnNetwork())
            QSKIP(outsideOwnNetwork);
        QUdpSocket listener;
        QVERIFY(listener.bind(QHostAddress::LocalHost, 0));
        const QList<QByteArray> datagrams{
            datagramOf("first", 300), datagramOf("refused", refusedSize), datagramOf("third", 300)};
        const std::vector<int> links{0, refusedLink, 0};
        const std::vector<QString> hosts{"127.0.0.1", refusedHost, "127.0.0.1"};
        std::vector<std::string> failures;
        if (byTheEndpoint) {
            TNMUDP udp;
            udp.setRemotePort(listener.localPort());
            struct Told : SendReceiver {
                void sent(std::string_view failure) override { failures.emplace_back(failure); }
                std::vector<std::string> failures;
            } told;
            // Handed over while a batch is announced, so they go together.
            connect(&udp, &TNMUDP::OnDataReceived, this, [&] {
                if (!told.failures.empty())
                    return;
                for (int i = 0; i < datagrams.size(); ++i) {
                    udp.setRemoteHost(hosts[static_cast<std::size_t>(i)].toStdString());
                    udp.setSendInterface(links[static_cast<std::size_t>(i)]);
                    udp.send(bytesOf(datagrams[i]), told);
                }
            });
            Box box(udp);
            box.send(1);
            QTRY_COMPARE_WITH_TIMEOUT(told.failures.size(), std::size_t{3}, 5000);
            failures = told.failures;
        } else {
            const std::unique_ptr<DatagramSocket> socket = DatagramSocket::bind(0);
            std::vector<DatagramSocket::Outgoing> batch;
            for (int i = 0; i < datagrams.size(); ++i)
                batch.push_back({bytesOf(datagrams[i]),
                                 QHostAddress(hosts[static_cast<std::size_t>(i)]).toIPv4Address(),
                                 listener.localPort(), links[static_cast<std::size_t>(i)],
                                 "not told"});
            socket->send(batch);
            for (const DatagramSocket::Outgoing& datagram : batch)
                failures.push_back(datagram.failure);
        }
        QCOMPARE(failures.size(), std::size_t{3});
        QCOMPARE(failures[0], std::string());
        QVERIFY2(!failures[1].empty() && failures[1] != "not told",
                 "the refused datagram was told sent");
        if (!why.isEmpty())
            QVERIFY2(QString::fromStdString(failures[1]).startsWith(why), failures[1].c_str());
        QCOMPARE(failures[2], std::string());
        QCOMPARE(arrivedTexts(listener, 2), (QList<QByteArray>{"first", "third"}));
    }

    // An ICMP port unreachable for a datagram to a port nothing holds waits
    // in the socket's error queue: it fails no later send, batch or read,
    // and wakes the socket a bounded number of times, not without end.
    void anEarlierDatagramsErrorFailsNothingLater_data()
    {
        QTest::addColumn<QString>("next");
        QTest::addColumn<bool>("afterATurn");
        for (const bool afterATurn : {false, true}) {
            const char* const when = afterATurn ? "after the event loop's turn" : "at once";
            QTest::addRow("a send %s", when) << "send" << afterATurn;
            QTest::addRow("a batch %s", when) << "batch" << afterATurn;
            QTest::addRow("a read %s", when) << "read" << afterATurn;
        }
    }
    void anEarlierDatagramsErrorFailsNothingLater()
    {
        QFETCH(QString, next);
        QFETCH(bool, afterATurn);
        QUdpSocket listener;
        QVERIFY(listener.bind(QHostAddress::LocalHost, 0));
        const quint16 closed = closedPort();
        QVERIFY(closed != 0);
        const std::uint32_t localHost = QHostAddress(QHostAddress::LocalHost).toIPv4Address();
        const std::unique_ptr<DatagramSocket> socket = DatagramSocket::bind(0);
        DatagramBatch batch;
        int wakeUps = 0;
        int read = 0;
        // Read as the endpoint reads: what waits, at each wake-up.
        connect(socket.get(), &DatagramSocket::readable, this, [&] {
            ++wakeUps;
            read += socket->receive(batch);
        });
        const QByteArray lost = datagramOf("lost", 300);
        socket->send(bytesOf(lost), localHost, closed);
        if (afterATurn) {
            QTest::qWait(200);
            QVERIFY2(wakeUps <= 3, qPrintable(QStringLiteral("%1 wake-ups in 200 ms with an error "
                                                             "queued and nothing to read")
                                                  .arg(wakeUps)));
        }
        if (next == "read") {
            QUdpSocket box;
            QCOMPARE(box.writeDatagram("box", QHostAddress::LocalHost,
                                       static_cast<quint16>(socket->localPort())),
                     qint64{3});
            QTRY_COMPARE_WITH_TIMEOUT(read, 1, 5000);
            QCOMPARE(batch.received[0].size, std::size_t{3});
            return;
        }
        const QList<QByteArray> datagrams =
            next == "send" ? QList<QByteArray>{datagramOf("0", 300)}
                           : QList<QByteArray>{datagramOf("0", 300), datagramOf("1", 300),
                                               datagramOf("2", 300)};
        std::vector<DatagramSocket::Outgoing> outgoing;
        for (const QByteArray& datagram : datagrams)
            outgoing.push_back({bytesOf(datagram), localHost, listener.localPort(), 0, "not told"});
        try {
            if (next == "send")
                socket->send(outgoing[0].bytes, localHost, listener.localPort());
            else
                socket->send(outgoing);
        } catch (const UDPSockError& error) {
            QFAIL(qPrintable(QStringLiteral("the next send failed: ") + error.what()));
        }
        if (next == "batch") {
            for (const DatagramSocket::Outgoing& datagram : outgoing)
                QCOMPARE(datagram.failure, std::string());
        }
        QList<QByteArray> numbers;
        for (int i = 0; i < datagrams.size(); ++i)
            numbers.append(QByteArray::number(i));
        QCOMPARE(arrivedTexts(listener, int(datagrams.size())), numbers);
        QTest::qWait(100);
        QVERIFY2(wakeUps <= 3,
                 qPrintable(QStringLiteral("%1 wake-ups with nothing to read").arg(wakeUps)));
    }

    // A send by a link leaves by it; one by a link the system does not know
    // is refused, not sent where the routes say.
    void sendsByTheLinkGiven()
    {
        QUdpSocket box;
        QVERIFY(box.bind(QHostAddress::LocalHost, 0));
        TNMUDP udp;
        udp.setRemotePort(box.localPort());
        udp.setRemoteHost("127.0.0.1");
        const auto send = [&](std::uint8_t byte) { udp.send(std::span(&byte, 1)); };
        udp.setSendInterface(loopbackIndex());
        send(1);
        udp.setSendInterface(999999);
        try {
            send(2);
            QFAIL("sent by a link that does not exist");
        } catch (const UDPSockError& error) {
            QCOMPARE(error.cause(), UDPSockError::Cause::Transmission);
        }
        udp.setSendInterface(0);
        send(3);
        QByteArray received;
        const auto arrived = [&] {
            while (box.hasPendingDatagrams())
                received += box.receiveDatagram().data();
            return received;
        };
        QTRY_COMPARE(arrived(), QByteArray("\x01\x03"));
    }

    // Loopback is listed, and known as such; it has no router.
    void listsTheLoopbackNetwork()
    {
        const std::vector<Network> networks = platform::networks().value_or(std::vector<Network>{});
        const auto loopback = std::ranges::find_if(networks, [](const Network& network) {
            return network.address == QHostAddress(QHostAddress::LocalHost).toIPv4Address();
        });
        QVERIFY(loopback != networks.end());
        QVERIFY(loopback->loopback);
        QVERIFY(loopback->interfaceIndex != 0);
        QVERIFY(!loopback->name.empty());
        QCOMPARE(loopback->prefixLength, 8);
        QCOMPARE(loopback->gateway, 0u);
    }

    // What was queued while a batch was announced (the operator's clicks and
    // keys) runs before the next batch is taken.
    void queuedEventsRunBetweenBatches()
    {
        TNMUDP udp;
        Box box(udp);
        Announced announced(udp);
        std::vector<std::size_t> seenByQueuedCall;
        QObject queuedCalls; // goes first, with a call still queued
        connect(&udp, &TNMUDP::OnDataReceived, this, [&] {
            announced.numbers.push_back(announced.take());
            if (announced.numbers.size() == 1)
                QMetaObject::invokeMethod(
                    &queuedCalls, [&] { seenByQueuedCall.push_back(announced.numbers.size()); },
                    Qt::QueuedConnection);
        });
        // All of them wait before the endpoint is first woken.
        box.send(4 * TNMUDP::datagramsPerWakeUp);
        QTest::qWait(100);
        QTRY_COMPARE(announced.numbers.size(), std::size_t(4 * TNMUDP::datagramsPerWakeUp));
        QCOMPARE(seenByQueuedCall, std::vector<std::size_t>{TNMUDP::datagramsPerWakeUp});
    }

    // Requests that come one at a time, each soon after the last, are waited
    // for between reads, but what was queued meanwhile gets its turn after a
    // few of them: far fewer than a batch, which would come 32 ms later.
    void queuedEventsRunWhileRequestsKeepComing()
    {
        TNMUDP udp;
        const auto port = static_cast<quint16>(udp.boundPort());
        std::atomic<bool> done = false;
        std::atomic<int> announced = 0;
        std::thread box([&] {
            // Paced by the clock, not by sleeping, which may oversleep the
            // endpoint's wait; and never ahead of the endpoint, which on a
            // slow host (Wine) takes nearly as long as the pace, and once
            // behind finds a request waiting at every read.
            QUdpSocket socket;
            for (int number = 0; number < 20000 && !done; ++number) {
                socket.writeDatagram(QByteArray::number(number), QHostAddress::LocalHost, port);
                const auto next = std::chrono::steady_clock::now() + std::chrono::microseconds(500);
                while ((std::chrono::steady_clock::now() < next || announced <= number) && !done) {
                }
            }
        });
        // An event loop of its own: QTest's waits sleep between their rounds.
        QEventLoop loop;
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        int queuedAt = -1;
        int turns = 0;
        int mostBetween = 0;
        // The queued calls' receiver goes first, and with it a call queued
        // after the last turn, which would otherwise run in the next test.
        QObject queuedCalls;
        connect(&udp, &TNMUDP::OnDataReceived, this, [&] {
            ++announced;
            if (queuedAt >= 0)
                return;
            queuedAt = announced;
            QMetaObject::invokeMethod(
                &queuedCalls,
                [&] {
                    mostBetween = std::max(mostBetween, announced - queuedAt);
                    queuedAt = -1;
                    if (++turns == 20)
                        loop.quit();
                },
                Qt::QueuedConnection);
        });
        loop.exec();
        done = true;
        box.join();
        QVERIFY2(turns == 20, qPrintable(QString("%1 turns in 10 s").arg(turns)));
        QVERIFY2(mostBetween < TNMUDP::datagramsPerWakeUp / 2,
                 qPrintable(QString("%1 announced before a queued call").arg(mostBetween)));
    }

    // A handler that runs an event loop of its own (the error box) gets no
    // datagram meanwhile, and the one it handles stays readable.
    void aHandlersOwnEventLoopGetsNoDatagram()
    {
        TNMUDP udp;
        Box box(udp);
        Announced announced(udp);
        bool inNestedLoop = false;
        bool announcedInNestedLoop = false;
        connect(&udp, &TNMUDP::OnDataReceived, this, [&] {
            announcedInNestedLoop = announcedInNestedLoop || inNestedLoop;
            const int number = announced.take();
            if (number == 1) {
                inNestedLoop = true;
                QTest::qWait(100);
                inNestedLoop = false;
            }
            QCOMPARE(announced.take(), number);
            announced.numbers.push_back(number);
        });
        box.send(2 * TNMUDP::datagramsPerWakeUp);
        QTRY_COMPARE(announced.numbers.size(), std::size_t(2 * TNMUDP::datagramsPerWakeUp));
        QVERIFY(!announcedInNestedLoop);
        QCOMPARE(announced.numbers, upTo(2 * TNMUDP::datagramsPerWakeUp));
    }

    // While held, nothing is announced; what came meanwhile follows the release.
    void holdsDatagramsUntilReleased()
    {
        TNMUDP udp;
        Box box(udp);
        Announced announced(udp);
        connect(&udp, &TNMUDP::OnDataReceived, this,
                [&] { announced.numbers.push_back(announced.take()); });
        udp.holdDatagrams(true);
        box.send(TNMUDP::datagramsPerWakeUp + 1);
        QTest::qWait(100);
        QVERIFY(announced.numbers.empty());
        udp.holdDatagrams(false);
        QTRY_COMPARE(announced.numbers, upTo(TNMUDP::datagramsPerWakeUp + 1));
    }

    // No read waits long enough to be seen in the window, broadcasts are
    // allowed, the large receive buffer asked for is there (or what the
    // system grants of it), and reads say which link a datagram came in on.
    void opensASocketReadyToServe()
    {
        TNMUDP udp;
        const DatagramSocket::Settings settings = udp.socketSettings();
        QVERIFY(settings.readWait < std::chrono::milliseconds(10));
        QVERIFY(settings.broadcast);
        QVERIFY(settings.receiveBufferBytes > 0);
        QVERIFY(settings.arrivalInterface);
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
