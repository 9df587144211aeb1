/*
 * Drives the Responder from an arriving BOOTP request to the reply, the log lines and the outcome
 * told to its observer. Some tests use real sockets on loopback: one socket sends requests to the
 * endpoint, and another collects the broadcast replies. Others put an endpoint in memory in its
 * place, to set the arrival link, hold replies back or refuse them. The socket tests share the
 * fixture's log, outcomes and received datagrams, which init() empties before each run; they must
 * call answerWith() before they send, since nothing answers until then.
 */
#include "addresstesting.h"
#include "bootp/reply.h"
#include "bootp/responder.h"
#include "fakes/heldsends.h"
#include "fakes/lineslog.h"
#include "fakes/memoryendpoint.h"
#include "fakes/unusabledestination.h"
#include "net/nmudp.h"

#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>
#include <QtEndian>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

using namespace bootp;

// Makes the vector known to Qt's meta-type system, through which the data tables carry their
// column values; the holders column needs it.
Q_DECLARE_METATYPE(std::vector<HardwareAddress>)

namespace {

constexpr TAddressBytes newIPOnLoopback = {127, 0, 0, 21};
constexpr TAddressBytes serverIPOnLoopback = {127, 0, 0, 20};
const QHostAddress broadcastOnLoopback(QStringLiteral("127.0.0.255"));

// Only the op and the xid are set; hlen and chaddr stay zero. A request too short for the whole
// xid carries as many of its bytes as fit, and length 0 gives an empty datagram.
QByteArray request(int length, quint32 xid)
{
    QByteArray bytes(length, '\0');
    if (length >= 1)
        bytes[0] = 1; // BOOTREQUEST
    // The xid goes in network order, the highest byte first: 0x1002 becomes 00 00 10 02 at offsets
    // 4 to 7.
    for (int i = 0; i < 4 && 4 + i < length; ++i)
        bytes[4 + i] = static_cast<char>(xid >> (8 * (3 - i)));
    return bytes;
}

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (int value : values)
        result.append(static_cast<char>(value));
    return result;
}

QByteArray addressBytes(TAddressBytes address)
{
    return bytes({address[0], address[1], address[2], address[3]});
}

// The reply to request(): the bytes the box gets, row by row, written out
// here rather than made by the code under test. The xid is the request's
// (zero where it was too short to carry one), the end option fills the
// vendor area of a request that reached it, and the rest it held is zero.
QByteArray expectedReply(const QByteArray& request, TAddressBytes newIP = newIPOnLoopback,
                         TAddressBytes siaddr = serverIPOnLoopback)
{
    // mid() gives fewer than four bytes, or none, for a short request; the padding keeps the
    // fields behind the xid at their offsets.
    const QByteArray xid = request.mid(4, 4).leftJustified(4, '\0');
    // The fill starts at offset 246, behind the six bytes of the mask option, and runs through the
    // offset equal to the request's length. This row is either wholly 255 or wholly zero, so the
    // helper fits requests below 246 bytes or from 299 bytes up; one of 250 bytes would get 255
    // through offset 250 and zeros behind it.
    const char endFill = request.size() >= 246 ? '\xff' : '\0';
    QByteArray reply;
    reply += bytes({2, 0, 0, 0});             // op BOOTREPLY; htype, hlen, hops
    reply += xid;                             // xid
    reply += bytes({1, 0, 0, 0});             // secs 256; flags
    reply += addressBytes(newIP);             // ciaddr
    reply += addressBytes(newIP);             // yiaddr
    reply += addressBytes(siaddr);            // siaddr
    reply += bytes({0, 0, 0, 0});             // giaddr
    reply += QByteArray(8, '\0');             // chaddr 0 to 7
    reply += QByteArray("WIN-BOOTP");         // chaddr 8 to 15, sname 0
    reply += QByteArray(7 + 56, '\0');        // sname 1 to 63
    reply += QByteArray(128, '\0');           // file
    reply += bytes({99, 130, 83, 99});        // magic cookie
    reply += bytes({1, 4, 255, 255, 255, 0}); // subnet mask option
    reply += QByteArray(54, endFill);         // end option, through offset 299
    Q_ASSERT(reply.size() == 300);
    return reply;
}

const std::string assignment = "New IP address 127.0.0.21 assigned.";

// Answers the endpoint's datagram with a responder of its own, which is gone
// on return, and says how it went.
std::vector<Responder::Outcome> answerOnce(DatagramEndpoint& endpoint, MessageLog& log,
                                           TAddressBytes newIP, TAddressBytes serverIP,
                                           ServedLink* servedLink = nullptr)
{
    // The observer writes to this local by reference, so each outcome has to be told by the time
    // the responder is destroyed, at the end of the next statement.
    std::vector<Responder::Outcome> outcomes;
    Responder(endpoint, log, newIP, serverIP, servedLink, [&](const Responder::Handled& request) {
        outcomes.push_back(request.outcome);
    }).answerDatagram();
    return outcomes;
}

} // namespace

class TestResponder : public QObject {
    Q_OBJECT

    // The box's hardware address, in the requests that carry one.
    static constexpr HardwareAddress boxHardware{0x32, 0x68, 0xb6, 0xdf, 0x6d, 0x26};

    TAddressBytes NewIP = newIPOnLoopback;
    TAddressBytes ServerIP = serverIPOnLoopback;
    std::unique_ptr<TNMUDP> udp;
    std::unique_ptr<QUdpSocket> box;     // sends the requests
    std::unique_ptr<QUdpSocket> replies; // listens where the broadcasts go
    LinesLog log;
    std::vector<QNetworkDatagram> received;

    // A failed QVERIFY2 returns from this helper only: the test is marked as failed, but its
    // caller runs on and will usually wait in vain for the reply.
    void sendRequest(const QByteArray& bytes)
    {
        const qint64 written = box->writeDatagram(bytes, QHostAddress::LocalHost,
                                                  static_cast<quint16>(udp->boundPort()));
        QVERIFY2(written == bytes.size(),
                 qPrintable(QStringLiteral("the box could not send its %1-byte request to "
                                           "127.0.0.1:%2: %3")
                                .arg(bytes.size())
                                .arg(udp->boundPort())
                                .arg(box->errorString())));
    }

    // For a failure's message: how many of the replies reached the box.
    QByteArray arrived(std::size_t expected) const
    {
        // The 5 s are the default patience of QTRY_VERIFY2; a caller that waits for another time
        // would print a wrong figure.
        return QStringLiteral("%1 of %2 replies broadcast to %3:%4 reached the box within 5 s")
            .arg(received.size())
            .arg(expected)
            .arg(broadcastOnLoopback.toString())
            .arg(replies->localPort())
            .toLocal8Bit();
    }

    // Both lists grow by one entry per request told, so the same index in each belongs to the same
    // request. They are separate from the log, which holds one or two lines per answered or
    // refused request.
    std::vector<Responder::Outcome> outcomes;
    std::vector<std::string> failures;

    void observe(const Responder::Handled& request)
    {
        outcomes.push_back(request.outcome);
        failures.push_back(request.sendFailure);
    }

    // With one responder for all datagrams, as the window has, or one a
    // datagram, which goes away before the rest of its batch is announced.
    std::unique_ptr<Responder> responder;
    // The endpoint is kept by reference and must live for as long as datagrams can be announced.
    // Call this once per test, as a second connection would answer each datagram twice. The
    // connection ends when cleanup() destroys udp.
    void answerWith(DatagramEndpoint& endpoint, bool onePerDatagram = true)
    {
        if (!onePerDatagram) {
            responder = std::make_unique<Responder>(
                endpoint, log, NewIP, ServerIP, nullptr,
                [this](const Responder::Handled& request) { observe(request); });
            // The signal comes from udp even where the endpoint is another object, as with
            // UnusableDestination: requests still arrive on the real socket, and only the
            // answering goes through the endpoint passed in.
            connect(udp.get(), &TNMUDP::OnDataReceived, this,
                    [this] { responder->answerDatagram(); });
            return;
        }
        // The temporary responder dies at the end of the statement, while further datagrams of the
        // same batch may still wait to be announced. Whatever it left to be sent later must not
        // depend on it.
        connect(udp.get(), &TNMUDP::OnDataReceived, this, [this, &endpoint] {
            Responder(endpoint, log, NewIP, ServerIP, nullptr,
                      [this](const Responder::Handled& request) { observe(request); })
                .answerDatagram();
        });
    }

private slots:
    // Runs before each test function and again before each row of its data table. Port 0 lets the
    // system choose free ports, so that runs side by side do not collide.
    void init()
    {
        udp = std::make_unique<TNMUDP>();
        box = std::make_unique<QUdpSocket>();
        QVERIFY2(box->bind(QHostAddress::LocalHost, 0),
                 qPrintable("the box's socket could not bind 127.0.0.1: " + box->errorString()));
        replies = std::make_unique<QUdpSocket>();
        QVERIFY2(replies->bind(broadcastOnLoopback, 0),
                 qPrintable("the socket for the replies could not bind 127.0.0.255: " +
                            replies->errorString()));
        // Qt does not signal readyRead again while a datagram is left unread, so the loop has to
        // empty the socket; reading one per signal could leave replies behind.
        connect(replies.get(), &QUdpSocket::readyRead, this, [this] {
            while (replies->hasPendingDatagrams())
                received.push_back(replies->receiveDatagram());
        });
        // Possible only after the bind above, which is what gives the socket its port. The replies
        // then go to this port instead of the one a box would listen on.
        udp->setRemotePort(replies->localPort());
        // One test object serves the whole run, so leftovers of an earlier test would be counted
        // in the next.
        log.lines.clear();
        received.clear();
        outcomes.clear();
        failures.clear();
    }

    void cleanup()
    {
        // The responder works on the endpoint in udp and is therefore destroyed before it.
        responder.reset();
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

        // The wait runs the event loop, in which the requests are read, answered and received;
        // until here they have only been sent.
        QTRY_VERIFY2(received.size() == 2, arrived(2).constData());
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

    // Without a socket: the destination and the assignment line follow from
    // the address that is handed out, whatever the PC's own.
    void destinationAndAssignmentFollowNewIP_data()
    {
        QTest::addColumn<TAddressBytes>("newIP");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QString>("assigned");
        QTest::newRow("proposal") << TAddressBytes{192, 168, 1, 21} << "192.168.1.255"
                                  << "New IP address 192.168.1.21 assigned.";
        QTest::newRow("another network") << TAddressBytes{10, 0, 0, 7} << "10.0.0.255"
                                         << "New IP address 10.0.0.7 assigned.";
        QTest::newRow(".255 is its own destination")
            << TAddressBytes{172, 16, 5, 255} << "172.16.5.255"
            << "New IP address 172.16.5.255 assigned.";
        QTest::newRow("0.0.0.0") << TAddressBytes{0, 0, 0, 0} << "0.0.0.255"
                                 << "New IP address 0.0.0.0 assigned.";
    }

    void destinationAndAssignmentFollowNewIP()
    {
        QFETCH(TAddressBytes, newIP);
        QFETCH(QString, destination);
        QFETCH(QString, assigned);
        // The content of the request does not matter here, so 300 equal bytes will do.
        MemoryEndpoint endpoint(QByteArray(300, '\x01'));
        LinesLog lines;
        const TAddressBytes serverIP = {192, 168, 1, 20};
        QCOMPARE(answerOnce(endpoint, lines, newIP, serverIP),
                 std::vector{Responder::Outcome::Answered});
        QCOMPARE(QString::fromStdString(endpoint.remoteHost), destination);
        QCOMPARE(lines.lines,
                 (std::vector<std::string>{std::string(requestLine), assigned.toStdString()}));
        QCOMPARE(endpoint.sent.size(), std::size_t{1});
        QCOMPARE(endpoint.sent[0].size(), replyLength);
    }

    // With the PC's networks known: a request from another link gets nothing,
    // one from the served link a reply out of that link, with the PC's
    // address there, to a broadcast that leaves by it.
    void answersTheServedLinkOnly_data()
    {
        QTest::addColumn<int>("arrival");
        QTest::addColumn<TAddressBytes>("newIP");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<TAddressBytes>("siaddr");
        QTest::addColumn<bool>("answered");
        QTest::newRow("the box's link") << 2 << TAddressBytes{192, 168, 1, 21} << "192.168.1.255"
                                        << TAddressBytes{192, 168, 1, 20} << true;
        // The destination and siaddr of this row are placeholders: the test returns before it
        // reads them, because nothing is sent.
        QTest::newRow("the office's link")
            << 3 << TAddressBytes{192, 168, 1, 21} << "" << TAddressBytes{} << false;
        QTest::newRow("an address of no network of the PC's")
            << 2 << TAddressBytes{10, 1, 1, 5} << "255.255.255.255"
            << TAddressBytes{192, 168, 1, 20} << true;
    }

    void answersTheServedLinkOnly()
    {
        QFETCH(int, arrival);
        QFETCH(TAddressBytes, newIP);
        QFETCH(QString, destination);
        QFETCH(TAddressBytes, siaddr);
        QFETCH(bool, answered);
        const TAddressBytes serverIP = {192, 168, 1, 20};
        // The networks come from a function, so the test supplies a fixed pair in place of the
        // machine's own: link 2 for the box and link 3, behind a router, for the office.
        ServedLink link([] {
            return std::vector<Network>{
                {2, "eth1", wordOf({192, 168, 1, 20}), 24, 0, false},
                {3, "Wi-Fi", wordOf({10, 0, 0, 5}), 24, wordOf({10, 0, 0, 1}), false, true}};
        });
        link.serve(2, newIP);
        const QByteArray bytes = request(300, 0x55555555);
        MemoryEndpoint endpoint(bytes);
        // The arrival link alone decides whether the request is served; its bytes are the same in
        // each row.
        endpoint.arrivedBy.interfaceIndex = arrival;
        LinesLog lines;
        QCOMPARE(
            answerOnce(endpoint, lines, newIP, serverIP, &link),
            std::vector{answered ? Responder::Outcome::Answered : Responder::Outcome::NotServed});
        // An unserved request leaves no trace in the log either, not even the request line.
        if (!answered) {
            QVERIFY(lines.lines.empty());
            QVERIFY(endpoint.sent.empty());
            return;
        }
        QCOMPARE(QString::fromStdString(endpoint.remoteHost), destination);
        // The reply has to leave by the link on which its request came, and not by whichever one
        // the routing table would choose.
        QCOMPARE(endpoint.sentBy, std::vector{arrival});
        const QByteArray sent(reinterpret_cast<const char*>(endpoint.sent[0].data()),
                              static_cast<qsizetype>(endpoint.sent[0].size()));
        QCOMPARE(sent, expectedReply(bytes, newIP, siaddr));
        QCOMPARE(lines.lines.size(), std::size_t{2});
    }

    // Where the endpoint sends a batch at once, each request's lines wait for
    // its reply's outcome and come in the order of the requests: the
    // assignment line only for a reply the system took. A request of
    // another link is told in its turn. Pattern: T taken, F refused, O of
    // another link.
    void logsWhatTheSystemTookInRequestOrder_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("onePerDatagram");
        QTest::newRow("all taken") << "TTTT" << false;
        QTest::newRow("the second and fourth refused") << "TFTF" << false;
        QTest::newRow("all refused") << "FFF" << false;
        QTest::newRow("another link's between") << "TOFOT" << false;
        QTest::newRow("a responder a datagram, gone before the batch is sent") << "TFOTT" << true;
    }

    void logsWhatTheSystemTookInRequestOrder()
    {
        QFETCH(QString, pattern);
        QFETCH(bool, onePerDatagram);
        const TAddressBytes newIP = {192, 168, 1, 21}, serverIP = {192, 168, 1, 20};
        ServedLink link([] {
            return std::vector<Network>{
                {2, "eth1", wordOf({192, 168, 1, 20}), 24, 0, false},
                {3, "Wi-Fi", wordOf({10, 0, 0, 5}), 24, wordOf({10, 0, 0, 1}), false, true}};
        });
        link.serve(2, {192, 168, 1, 21});
        // Holds one entry per reply, not per request, since a request of another link leads to no
        // reply. "TOFOT" gives taken, refused, taken; five outcomes; and five lines: request and
        // assignment, request, request and assignment.
        std::vector<bool> takes;
        std::vector<std::string> expectedLines;
        std::vector<Responder::Outcome> expectedOutcomes;
        for (const QChar c : pattern) {
            if (c != 'O') {
                takes.push_back(c == 'T');
                expectedLines.emplace_back(requestLine);
            }
            if (c == 'T')
                expectedLines.push_back("New IP address 192.168.1.21 assigned.");
            expectedOutcomes.push_back(c == 'T'   ? Responder::Outcome::Answered
                                       : c == 'F' ? Responder::Outcome::SendFailed
                                                  : Responder::Outcome::NotServed);
        }
        HeldSends endpoint(takes);
        LinesLog lines;
        std::vector<Responder::Outcome> told;
        std::vector<quint32> xids;     // of the requests told, in turn
        std::vector<std::string> whys; // of each reply refused
        // The checks in here return from the lambda only, so a failure marks the test as failed
        // but the loop below goes on.
        const auto observer = [&](const Responder::Handled& request) {
            told.push_back(request.outcome);
            // For a request that is not served the observer gets no bytes, so the xid must not be
            // read in that case.
            if (request.outcome == Responder::Outcome::NotServed) {
                QVERIFY(request.request.empty());
                return;
            }
            QCOMPARE(request.request.size(), Responder::requestHead);
            QCOMPARE(request.newIP, newIP);
            // The xid is copied out at once, as a number, because the request bytes are reached
            // through a view that this test does not own.
            xids.push_back(qFromBigEndian<quint32>(request.request.data() + 4));
            if (request.outcome == Responder::Outcome::SendFailed)
                whys.push_back(request.sendFailure);
        };
        // Declared after the endpoint, the log and the lists, so that it is destroyed before what
        // it and its observer refer to. It stays empty in the rows that make a responder for each
        // datagram.
        std::optional<Responder> one;
        if (!onePerDatagram)
            one.emplace(endpoint, lines, newIP, serverIP, &link, observer);
        std::vector<quint32> answeredXids;
        for (qsizetype i = 0; i < pattern.size(); ++i) {
            // Each position gets its own xid, which shows whether outcomes are told in turn:
            // "TOFOT" must report 0x1000, 0x1002 and 0x1004.
            const QByteArray bytes = request(300, 0x1000 + static_cast<quint32>(i));
            endpoint.announce(
                {bytes.begin(), bytes.end()},
                Arrival{wordOf({192, 168, 1, 99}), 68, pattern[i] == 'O' ? 3 : 2, 0xffffffff});
            if (pattern[i] != 'O')
                answeredXids.push_back(0x1000 + static_cast<quint32>(i));
            if (one) {
                one->answerDatagram();
            } else {
                Responder(endpoint, lines, newIP, serverIP, &link, observer).answerDatagram();
                // Once the responder is gone no reply may still be held, or its outcome would come
                // when there is nobody left to tell the observer.
                QCOMPARE(endpoint.held(), std::size_t{0});
            }
        }
        // With one responder, the replies stay held until settle() sends them as a batch. The log
        // is empty even for requests of another link, whose turn comes behind earlier replies.
        if (one) {
            // Nothing is logged while the replies wait to go out.
            QCOMPARE(endpoint.held(), takes.size());
            QVERIFY(lines.lines.empty());
            endpoint.settle();
        }
        QCOMPARE(lines.lines, expectedLines);
        QCOMPARE(told, expectedOutcomes);
        QCOMPARE(xids, answeredXids);
        // The endpoint records as sent just the replies it took, and each refused one must have
        // passed its reason on to the observer.
        QCOMPARE(endpoint.sent.size(),
                 static_cast<std::size_t>(std::count(takes.begin(), takes.end(), true)));
        QCOMPARE(whys, std::vector<std::string>(std::count(takes.begin(), takes.end(), false),
                                                "No buffer space available"));
    }

    void answersAnyLength_data()
    {
        QTest::addColumn<int>("length");
        // A datagram of no bytes is still a datagram: it is announced and gets the full 300-byte
        // reply, with xid zero. The 1500-byte row goes past the 1024 bytes of a request that the
        // reply code uses.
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

        QTRY_VERIFY2(received.size() == 1, arrived(1).constData());
        QCOMPARE(received[0].data(), expectedReply(bytes));
        QCOMPARE(log.lines.size(), std::size_t{2});
        QCOMPARE(outcomes, std::vector{Responder::Outcome::Answered});
    }

    // An address another device answers for goes to a box that is that
    // device, or, once the operator allowed it while the same devices hold
    // it, to any box; to no other: its request is logged and nothing is sent.
    void anAddressAnotherDeviceHoldsIsNotHandedOut_data()
    {
        QTest::addColumn<std::vector<HardwareAddress>>("holders");
        QTest::addColumn<int>("hlen");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<bool>("answered");
        const HardwareAddress other{0x3c, 0x52, 0x82, 0xaa, 0xbb, 0xcc};
        QTest::newRow("no device answers") << std::vector<HardwareAddress>{} << 6 << false << true;
        QTest::newRow("the box itself answers") << std::vector{boxHardware} << 6 << false << true;
        QTest::newRow("the box among two") << std::vector{other, boxHardware} << 6 << false << true;
        QTest::newRow("another device") << std::vector{other} << 6 << false << false;
        QTest::newRow("another device, allowed") << std::vector{other} << 6 << true << true;
        // With hlen 0 the request names no Ethernet address, so the box cannot be recognised as
        // the holder.
        QTest::newRow("no Ethernet address") << std::vector{other} << 0 << false << false;
        // The first six bytes of chaddr equal the holder's address, yet with hlen 16 they are only
        // part of a longer address, so this is no match and the request is held.
        QTest::newRow("a longer hardware address")
            << std::vector{boxHardware} << 16 << false << false;
    }

    void anAddressAnotherDeviceHoldsIsNotHandedOut()
    {
        QFETCH(std::vector<HardwareAddress>, holders);
        QFETCH(int, hlen);
        QFETCH(bool, allowed);
        QFETCH(bool, answered);
        QByteArray bytes = request(300, 0x55555555);
        // hlen stands at offset 2 and chaddr at offset 28 of the request; the responder compares
        // the holders with these two fields.
        bytes[2] = static_cast<char>(hlen);
        std::copy(boxHardware.begin(), boxHardware.end(), bytes.begin() + 28);
        MemoryEndpoint endpoint(bytes);
        AddressHolders known;
        // found() has to come before allow(), since an allowance applies to the holders known at
        // that moment.
        known.found(NewIP, holders);
        if (allowed)
            known.allow(NewIP);
        // This local hides the member of the same name, which stays empty in this test. It is
        // declared after known, so the holders outlive it.
        Responder responder(endpoint, log, NewIP, ServerIP, nullptr,
                            [this](const Responder::Handled& handled) { observe(handled); });
        responder.setHolders(&known);
        responder.answerDatagram();

        // The bool becomes a count: one reply if answered, none if held.
        QCOMPARE(endpoint.sent.size(), std::size_t{answered});
        QCOMPARE(outcomes,
                 std::vector{answered ? Responder::Outcome::Answered : Responder::Outcome::Held});
        const std::vector<std::string> lines =
            answered ? std::vector<std::string>{std::string(requestLine), assignment}
                     : std::vector<std::string>{std::string(requestLine)};
        QCOMPARE(log.lines, lines);
    }

    // One "anyway" holds for the devices that held the address then: where
    // another comes to hold it, or another address is handed out, it is asked
    // again.
    void anAllowanceHoldsForThoseHolders()
    {
        const HardwareAddress printer{0x3c, 0x52, 0x82, 0xaa, 0xbb, 0xcc};
        const HardwareAddress second{0x3c, 0x52, 0x82, 0xaa, 0xbb, 0xcd};
        QByteArray bytes = request(300, 0x66666666);
        std::copy(boxHardware.begin(), boxHardware.end(), bytes.begin() + 28);
        // The 44 bytes reach to the end of the 16-byte chaddr field, offsets 28 to 43. The span
        // points into bytes, which must not be changed while it is in use.
        const std::span head(reinterpret_cast<const std::uint8_t*>(bytes.constData()), 44);
        AddressHolders known;
        known.found(NewIP, {printer});
        QVERIFY(!known.mayHandOut(NewIP, head));
        known.allow(NewIP);
        QVERIFY(known.mayHandOut(NewIP, head));
        // The printer was allowed, but the set now has a second member, so the earlier allowance
        // no longer covers it.
        known.found(NewIP, {printer, second});
        QVERIFY(!known.mayHandOut(NewIP, head));
        const TAddressBytes elsewhere{10, 0, 0, 7};
        QVERIFY2(known.mayHandOut(elsewhere, head), "an address not asked about was held");
        QCOMPARE(hardwareText(printer), std::string("3c:52:82:aa:bb:cc"));

        // A router that answers for it (its own address held by the same
        // device) is named as the router; where nothing answers, none is.
        const std::uint32_t router = wordOf({127, 0, 0, 1});
        known.found(NewIP, {printer}, router);
        QCOMPARE(known.router(NewIP), router);
        // The router is passed in again, but with no holder there is nothing it could answer for,
        // so 0 is kept and the address is free to hand out.
        known.found(NewIP, {}, router);
        QCOMPARE(known.router(NewIP), 0u);
        QVERIFY(known.mayHandOut(NewIP, head));
    }

    void failedSendLeavesOnlyTheRequestLine()
    {
        // Takes requests from the real endpoint but lets the send fail, so the path up to the send
        // is the usual one.
        UnusableDestination unusable(*udp);
        answerWith(unusable);
        sendRequest(request(300, 0x44444444));

        QTRY_COMPARE(log.lines.size(), std::size_t{1});
        QCOMPARE(log.lines[0], std::string(requestLine));
        // An assignment line or a reply that came late would slip past a check made at once; the
        // wait gives the event loop time to deliver it.
        QTest::qWait(50);
        QCOMPARE(log.lines.size(), std::size_t{1});
        QVERIFY(received.empty());
        QCOMPARE(outcomes, std::vector{Responder::Outcome::SendFailed});
        // Why, for the window's status line.
        QVERIFY2(failures[0].find("No usable destination") != std::string::npos,
                 failures[0].c_str());
    }

    // Each datagram of a burst is announced once and answered. The burst goes
    // in slices that a default receive buffer holds, each several batches.
    void answersBurst_data()
    {
        QTest::addColumn<bool>("onePerDatagram");
        QTest::newRow("one responder") << false;
        QTest::newRow("a responder a datagram") << true;
    }

    void answersBurst()
    {
        QFETCH(bool, onePerDatagram);
        answerWith(*udp, onePerDatagram);
        QSignalSpy announced(udp.get(), &TNMUDP::OnDataReceived);
        constexpr int burst = 1000;
        // UDP drops datagrams without notice when the receive buffer is full, so the sender pauses
        // after each slice until its replies have arrived. A slice longer than one batch also
        // makes the endpoint wake up several times.
        constexpr int slice = 4 * TNMUDP::datagramsPerWakeUp;
        for (quint32 xid = 0; xid < burst; ++xid) {
            sendRequest(request(300, xid));
            if ((xid + 1) % slice == 0)
                QTRY_VERIFY2(received.size() == xid + 1, arrived(xid + 1).constData());
        }

        // Catches the datagrams behind the last full slice, if 1000 is no multiple of the slice.
        QTRY_VERIFY2(received.size() == burst, arrived(burst).constData());
        QCOMPARE(announced.size(), burst);
        QCOMPARE(log.lines.size(), std::size_t{2 * burst});
        // The lines come in pairs, request then assignment, so the step is two. A pair out of
        // order would mean that two requests were mixed.
        for (std::size_t line = 0; line < log.lines.size(); line += 2) {
            QCOMPARE(log.lines[line], std::string(requestLine));
            QCOMPARE(log.lines[line + 1], assignment);
        }
        QCOMPARE(outcomes, std::vector(burst, Responder::Outcome::Answered));
        // Replies must come in the order of the requests, so the index in received is the xid
        // expected there.
        for (quint32 xid = 0; xid < burst; ++xid)
            QCOMPARE(received[xid].data(), expectedReply(request(300, xid)));
    }
};

// The sockets and the QTRY waits need an event loop, which the core application made here
// provides; no display is needed.
QTEST_GUILESS_MAIN(TestResponder)

#include "tst_responder.moc"
