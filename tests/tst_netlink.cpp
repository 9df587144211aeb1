#include "net/netlink_linux.h"
#include "net/networks.h"
#include "tests/netlinkmessages.h"
#include "tests/ownnetwork.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QProcess>
#include <QTemporaryFile>
#include <QTest>

#include <cstdint>
#include <vector>

// Messages as the kernel's dumps carry them, in its byte order (a
// little-endian machine's here): captured from `ip route add default nexthop
// via 10.0.0.1 dev A nexthop via 192.168.1.1 dev X`, `ip route add default
// via 192.168.1.1 dev X table 100` and `ip rule add from 192.168.1.0/24
// lookup 100`, in a namespace where X is link 3 and A link 5.

namespace {

const Bytes multipathRoute = {
    72,  0, 0,  0, 24,   0,    2, 0, // nlmsg_len 72, RTM_NEWROUTE, NLM_F_MULTI
    7,   0, 0,  0, 0x90, 0x7e, 0, 0, // nlmsg_seq 7, nlmsg_pid (the asker's port)
    2,   0, 0,  0,                   // rtm_family AF_INET, rtm_dst_len 0, src_len 0, tos 0
    254, 3, 0,  1,                   // rtm_table main, protocol boot, scope universe, RTN_UNICAST
    0,   0, 0,  0,                   // rtm_flags
    8,   0, 15, 0, 254,  0,    0, 0, // RTA_TABLE 254
    36,  0, 9,  0,                   // RTA_MULTIPATH, two hops of 16 bytes
    16,  0, 0,  0, 5,    0,    0, 0, //   rtnh_len 16, flags 0, hops 0, rtnh_ifindex 5
    8,   0, 5,  0, 10,   0,    0, 1, //   RTA_GATEWAY 10.0.0.1
    16,  0, 0,  0, 3,    0,    0, 0, //   rtnh_len 16, flags 0, hops 0, rtnh_ifindex 3
    8,   0, 5,  0, 192,  168,  1, 1, // RTA_GATEWAY 192.168.1.1
};

const Bytes table100Route = {
    52,  0, 0,  0, 24,   0,    2, 0, // nlmsg_len 52, RTM_NEWROUTE, NLM_F_MULTI
    7,   0, 0,  0, 0x90, 0x7e, 0, 0, // nlmsg_seq 7, nlmsg_pid
    2,   0, 0,  0,                   // AF_INET, rtm_dst_len 0
    100, 3, 0,  1,                   // rtm_table 100, boot, universe, RTN_UNICAST
    0,   0, 0,  0,                   // rtm_flags
    8,   0, 15, 0, 100,  0,    0, 0, // RTA_TABLE 100
    8,   0, 5,  0, 192,  168,  1, 1, // RTA_GATEWAY 192.168.1.1
    8,   0, 4,  0, 3,    0,    0, 0, // RTA_OIF 3
};

// `ip route add 10.50.0.0/16 dev 6 table 1000`: a table above 255, which
// only RTA_TABLE can name (rtm_table says RT_TABLE_COMPAT).
const Bytes splitTunnelRoute = {
    52,  0,  0,   0, 24,   0,  2, 0, // nlmsg_len 52, RTM_NEWROUTE, NLM_F_MULTI
    7,   0,  0,   0, 0,    0,  0, 0, // nlmsg_seq 7, nlmsg_pid
    2,   16, 0,   0,                 // AF_INET, rtm_dst_len 16
    252, 3,  253, 1,                 // RT_TABLE_COMPAT, boot, scope link, RTN_UNICAST
    0,   0,  0,   0,                 // rtm_flags
    8,   0,  15,  0, 0xe8, 3,  0, 0, // RTA_TABLE 1000
    8,   0,  1,   0, 10,   50, 0, 0, // RTA_DST 10.50.0.0
    8,   0,  4,   0, 6,    0,  0, 0, // RTA_OIF 6
};

// The local table's route to the PC's own address: RTN_LOCAL, no hop beyond.
const Bytes localRoute = {
    60,  0,  0,   0, 24,  0,   2, 0,  // nlmsg_len 60, RTM_NEWROUTE, NLM_F_MULTI
    7,   0,  0,   0, 0,   0,   0, 0,  // nlmsg_seq 7, nlmsg_pid
    2,   32, 0,   0,                  // AF_INET, rtm_dst_len 32
    255, 2,  254, 2,                  // rtm_table local, kernel, scope host, RTN_LOCAL
    0,   0,  0,   0,                  // rtm_flags
    8,   0,  15,  0, 255, 0,   0, 0,  // RTA_TABLE 255
    8,   0,  1,   0, 192, 168, 1, 20, // RTA_DST 192.168.1.20
    8,   0,  7,   0, 192, 168, 1, 20, // RTA_PREFSRC 192.168.1.20
    8,   0,  4,   0, 3,   0,   0, 0,  // RTA_OIF 3
};

// `ip route add default nhid 10` with net.ipv4.nexthop_compat_mode=0: the
// route names its nexthop object, and no link.
const Bytes nexthopObjectRoute = {
    44,  0, 0,  0, 24,  0, 2, 0, // nlmsg_len 44, RTM_NEWROUTE, NLM_F_MULTI
    7,   0, 0,  0, 0,   0, 0, 0, // nlmsg_seq 7, nlmsg_pid
    2,   0, 0,  0,               // AF_INET, rtm_dst_len 0
    254, 3, 0,  1,               // main, boot, universe, RTN_UNICAST
    0,   0, 0,  0,               // rtm_flags
    8,   0, 15, 0, 254, 0, 0, 0, // RTA_TABLE 254
    8,   0, 30, 0, 10,  0, 0, 0, // RTA_NH_ID 10
};

// The rule dump: the three default rules and the one for table 100.
const Bytes rules = {
    52,  0, 0,  0, 32,   0,    2,   0,   // nlmsg_len 52, RTM_NEWRULE, NLM_F_MULTI
    7,   0, 0,  0, 0x81, 0x7e, 0,   0,   // nlmsg_seq 7, nlmsg_pid
    2,   0, 0,  0,                       // family AF_INET, dst_len 0, src_len 0, tos 0
    255, 0, 0,  1,                       // table local, res1, res2, FR_ACT_TO_TBL
    0,   0, 0,  0,                       // flags
    8,   0, 15, 0, 255,  0,    0,   0,   // FRA_TABLE 255
    8,   0, 14, 0, 255,  255,  255, 255, // FRA_SUPPRESS_PREFIXLEN -1
    5,   0, 21, 0, 2,    0,    0,   0,   // FRA_PROTOCOL kernel, padded
    68,  0, 0,  0, 32,   0,    2,   0,   // nlmsg_len 68, RTM_NEWRULE, NLM_F_MULTI
    7,   0, 0,  0, 0x81, 0x7e, 0,   0,   // nlmsg_seq 7, nlmsg_pid
    2,   0, 24, 0,                       // AF_INET, dst_len 0, src_len 24, tos 0
    100, 0, 0,  1,                       // table 100, FR_ACT_TO_TBL
    0,   0, 0,  0,                       // flags
    8,   0, 15, 0, 100,  0,    0,   0,   // FRA_TABLE 100
    8,   0, 14, 0, 255,  255,  255, 255, // FRA_SUPPRESS_PREFIXLEN -1
    5,   0, 21, 0, 0,    0,    0,   0,   // FRA_PROTOCOL unspec, padded
    8,   0, 6,  0, 0xfd, 0x7f, 0,   0,   // FRA_PRIORITY 32765
    8,   0, 2,  0, 192,  168,  1,   0,   // FRA_SRC 192.168.1.0
    60,  0, 0,  0, 32,   0,    2,   0,   // nlmsg_len 60, RTM_NEWRULE, NLM_F_MULTI
    7,   0, 0,  0, 0x81, 0x7e, 0,   0,   // nlmsg_seq 7, nlmsg_pid
    2,   0, 0,  0,                       // AF_INET
    254, 0, 0,  1,                       // table main, FR_ACT_TO_TBL
    0,   0, 0,  0,                       // flags
    8,   0, 15, 0, 254,  0,    0,   0,   // FRA_TABLE 254
    8,   0, 14, 0, 255,  255,  255, 255, // FRA_SUPPRESS_PREFIXLEN -1
    5,   0, 21, 0, 2,    0,    0,   0,   // FRA_PROTOCOL kernel, padded
    8,   0, 6,  0, 0xfe, 0x7f, 0,   0,   // FRA_PRIORITY 32766
    60,  0, 0,  0, 32,   0,    2,   0,   // nlmsg_len 60, RTM_NEWRULE, NLM_F_MULTI
    7,   0, 0,  0, 0x81, 0x7e, 0,   0,   // nlmsg_seq 7, nlmsg_pid
    2,   0, 0,  0,                       // AF_INET
    253, 0, 0,  1,                       // table default, FR_ACT_TO_TBL
    0,   0, 0,  0,                       // flags
    8,   0, 15, 0, 253,  0,    0,   0,   // FRA_TABLE 253
    8,   0, 14, 0, 255,  255,  255, 255, // FRA_SUPPRESS_PREFIXLEN -1
    5,   0, 21, 0, 2,    0,    0,   0,   // FRA_PROTOCOL kernel, padded
    8,   0, 6,  0, 0xff, 0x7f, 0,   0,   // FRA_PRIORITY 32767
};

// `ip rule add l3mdev pref 1000`: the table of whichever VRF a packet is in.
const Bytes vrfRule = {
    44, 0, 0,  0, 32,   0, 2, 0, // nlmsg_len 44, RTM_NEWRULE, NLM_F_MULTI
    7,  0, 0,  0, 0,    0, 0, 0, // nlmsg_seq 7, nlmsg_pid
    2,  0, 0,  0,                // AF_INET
    0,  0, 0,  1,                // table unspec, FR_ACT_TO_TBL
    0,  0, 0,  0,                // flags
    8,  0, 6,  0, 0xe8, 3, 0, 0, // FRA_PRIORITY 1000
    5,  0, 19, 0, 1,    0, 0, 0, // FRA_L3MDEV 1, padded
};

using netlinkmessages::done;
using netlinkmessages::failedDone;
using netlinkmessages::interruptedDone;

const Bytes refused = {
    36,   0,    0,    0,
    2,    0,    0,    1, // nlmsg_len 36, NLMSG_ERROR, NLM_F_CAPPED
    7,    0,    0,    0,
    0,    0,    0,    0,    // nlmsg_seq 7, nlmsg_pid
    0xff, 0xff, 0xff, 0xff, // error -EPERM
    16,   0,    0,    0,
    26,   0,    1,    3, // the request: nlmsg_len 16, RTM_GETROUTE, NLM_F_REQUEST | DUMP
    7,    0,    0,    0,
    0,    0,    0,    0, //   nlmsg_seq 7, nlmsg_pid
};

const Bytes acknowledged = {
    36, 0, 0, 0, 2,  0, 0, 1, // nlmsg_len 36, NLMSG_ERROR, NLM_F_CAPPED
    7,  0, 0, 0, 0,  0, 0, 0, // nlmsg_seq 7, nlmsg_pid
    0,  0, 0, 0,              // error 0: an acknowledgement
    16, 0, 0, 0, 26, 0, 1, 3, // the request
    7,  0, 0, 0, 0,  0, 0, 0, //   nlmsg_seq 7, nlmsg_pid
};

Bytes operator+(Bytes first, const Bytes& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// BYTES with the 32-bit word at AT replaced, as the fixture's byte order has it.
Bytes withWord(Bytes bytes, std::size_t at, std::uint32_t word)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(word >> (8 * i));
    return bytes;
}

// BYTES with the 16-bit length at AT replaced.
Bytes withLength(Bytes bytes, std::size_t at, std::uint16_t length)
{
    bytes[at] = static_cast<std::uint8_t>(length);
    bytes[at + 1] = static_cast<std::uint8_t>(length >> 8);
    return bytes;
}

QString textOf(netlink::Reading reading)
{
    switch (reading) {
    case netlink::Reading::More:
        return QStringLiteral("more");
    case netlink::Reading::Done:
        return QStringLiteral("done");
    case netlink::Reading::Failed:
        return QStringLiteral("failed");
    }
    return {};
}

QString textOf(const Route& route)
{
    QString text =
        QHostAddress(route.destination).toString() + '/' + QString::number(route.prefixLength);
    if (route.gateway != 0)
        text += " via " + QHostAddress(route.gateway).toString();
    return text + " dev " + QString::number(route.interfaceIndex);
}

// "table 254: 0.0.0.0/0 via 10.0.0.1 dev 5", each hop as `ip route` says it.
QStringList hopsOf(const netlink::Dump& dump)
{
    QStringList hops;
    for (const netlink::Dump::Hop& hop : dump.hops)
        hops << "table " + QString::number(hop.table) + ": " + textOf(hop.route);
    return hops;
}

QString rulesOf(const netlink::Dump& dump)
{
    QStringList tables;
    for (std::uint32_t table : dump.ruleTables)
        tables << QString::number(table);
    return tables.join(' ') + (dump.vrfTables ? " vrf" : "");
}

// Runs a command of the test's own network set-up; "" when it succeeded,
// else what it said.
QString run(const QStringList& command)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(command.first(), command.mid(1));
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return command.join(' ') + ": " +
               (process.error() == QProcess::FailedToStart ? QStringLiteral("could not start")
                                                           : QString(process.readAll()));
    return {};
}

// "X 192.168.1.20/24 routed via 192.168.1.1": each network, by its link's name.
QStringList answersOf(const std::vector<Network>& networks)
{
    QStringList answers;
    for (const Network& network : networks) {
        if (network.loopback)
            continue;
        QString answer = QString::fromStdString(network.name) + ' ' +
                         QHostAddress(network.address).toString() + '/' +
                         QString::number(network.prefixLength) +
                         (network.routed ? " routed" : " not routed");
        if (network.gateway != 0)
            answer += " via " + QHostAddress(network.gateway).toString();
        answers << answer;
    }
    return answers;
}

} // namespace

class TestNetlink : public QObject {
    Q_OBJECT

private slots:
    void readsDumps_data()
    {
        QTest::addColumn<Bytes>("datagram");
        QTest::addColumn<QString>("reading");
        QTest::addColumn<QStringList>("hops");
        QTest::addColumn<QString>("ruleTables");

        QTest::newRow("each hop of a multipath route")
            << multipathRoute << "more"
            << QStringList{"table 254: 0.0.0.0/0 via 10.0.0.1 dev 5",
                           "table 254: 0.0.0.0/0 via 192.168.1.1 dev 3"}
            << "";
        QTest::newRow("a policy table's default route, and the end")
            << table100Route + done << "done"
            << QStringList{"table 100: 0.0.0.0/0 via 192.168.1.1 dev 3"} << "";
        QTest::newRow("a table above 255 and a destination")
            << splitTunnelRoute << "more" << QStringList{"table 1000: 10.50.0.0/16 dev 6"} << "";
        QTest::newRow("no route to the PC's own address")
            << localRoute + done << "done" << QStringList{} << "";
        QTest::newRow("a route by a nexthop object names no link")
            << nexthopObjectRoute << "more" << QStringList{"table 254: 0.0.0.0/0 dev 0"} << "";
        QTest::newRow("the default rules and one for table 100")
            << rules + done << "done" << QStringList{} << "255 100 254 253";
        QTest::newRow("a rule for the VRFs' tables")
            << vrfRule << "more" << QStringList{} << "0 vrf";
        // Another request's answer, still on its way, is no part of this one.
        QTest::newRow("another dump's messages")
            << withWord(multipathRoute, 8, 6) + withWord(done, 8, 6) + table100Route << "more"
            << QStringList{"table 100: 0.0.0.0/0 via 192.168.1.1 dev 3"} << "";
        QTest::newRow("NLMSG_ERROR")
            << table100Route + refused << "failed"
            << QStringList{"table 100: 0.0.0.0/0 via 192.168.1.1 dev 3"} << "";
        QTest::newRow("an acknowledgement") << acknowledged << "more" << QStringList{} << "";
        QTest::newRow("NLMSG_DONE with an error") << failedDone << "failed" << QStringList{} << "";
    }

    void readsDumps()
    {
        QFETCH(Bytes, datagram);
        QFETCH(QString, reading);
        QFETCH(QStringList, hops);
        QFETCH(QString, ruleTables);

        netlink::Dump dump;
        QCOMPARE(textOf(netlink::read(datagram, 7, dump)), reading);
        QCOMPARE(hopsOf(dump), hops);
        QCOMPARE(rulesOf(dump), ruleTables);
        QVERIFY(!dump.interrupted);
    }

    // Each cut datagram is a buffer of exactly its own size, so that a read
    // past its end is one the sanitizers see.
    void failsOnAMalformedMessage_data()
    {
        QTest::addColumn<Bytes>("datagram");

        QTest::newRow("cut mid-attribute")
            << withWord(Bytes(multipathRoute.begin(), multipathRoute.begin() + 62), 0, 62);
        QTest::newRow("a datagram cut short of its message")
            << Bytes(multipathRoute.begin(), multipathRoute.begin() + 62);
        QTest::newRow("cut mid-header")
            << Bytes(multipathRoute.begin(), multipathRoute.begin() + 10);
        QTest::newRow("cut before rtmsg's end")
            << withWord(Bytes(multipathRoute.begin(), multipathRoute.begin() + 24), 0, 24);
        QTest::newRow("a message longer than the datagram") << withWord(table100Route, 0, 56);
        QTest::newRow("a message shorter than its header") << withWord(table100Route, 0, 12);
        QTest::newRow("an attribute past the message's end") << withLength(table100Route, 44, 12);
        QTest::newRow("an attribute shorter than its header") << withLength(table100Route, 44, 2);
        QTest::newRow("a hop past RTA_MULTIPATH's end") << withLength(multipathRoute, 56, 24);
        QTest::newRow("a hop shorter than rtnexthop") << withLength(multipathRoute, 40, 4);
        QTest::newRow("a hop's attribute past the hop's end") << withLength(multipathRoute, 48, 12);
        QTest::newRow("an empty RTA_MULTIPATH") << withWord(
            withLength(Bytes(multipathRoute.begin(), multipathRoute.begin() + 40), 36, 4), 0, 40);
        QTest::newRow("a rule cut mid-attribute")
            << withWord(Bytes(rules.begin(), rules.begin() + 46), 0, 46);
    }

    void failsOnAMalformedMessage()
    {
        QFETCH(Bytes, datagram);

        netlink::Dump dump;
        QCOMPARE(textOf(netlink::read(datagram, 7, dump)), QStringLiteral("failed"));
    }

    void marksATableChangedWhileRead()
    {
        netlink::Dump dump;
        QCOMPARE(textOf(netlink::read(table100Route + interruptedDone, 7, dump)),
                 QStringLiteral("done"));
        QVERIFY(dump.interrupted);
    }

    void selectsTheRulesTables_data()
    {
        QTest::addColumn<Bytes>("ruleDump");
        QTest::addColumn<Bytes>("routeDump");
        QTest::addColumn<QStringList>("routes");

        const Bytes tables = multipathRoute + table100Route + splitTunnelRoute + done;
        QTest::newRow("the rule for table 100")
            << rules + done << tables
            << QStringList{"0.0.0.0/0 via 10.0.0.1 dev 5", "0.0.0.0/0 via 192.168.1.1 dev 3",
                           "0.0.0.0/0 via 192.168.1.1 dev 3"};
        QTest::newRow("no rule for table 100")
            << Bytes(rules.begin(), rules.begin() + 52) + Bytes(rules.begin() + 120, rules.end()) +
                   done
            << tables
            << QStringList{"0.0.0.0/0 via 10.0.0.1 dev 5", "0.0.0.0/0 via 192.168.1.1 dev 3"};
        QTest::newRow("the VRFs' tables: any")
            << vrfRule + done << tables
            << QStringList{"0.0.0.0/0 via 10.0.0.1 dev 5", "0.0.0.0/0 via 192.168.1.1 dev 3",
                           "0.0.0.0/0 via 192.168.1.1 dev 3", "10.50.0.0/16 dev 6"};
        QTest::newRow("no rules at all") << done << tables << QStringList{};
    }

    void selectsTheRulesTables()
    {
        QFETCH(Bytes, ruleDump);
        QFETCH(Bytes, routeDump);
        QFETCH(QStringList, routes);

        netlink::Dump dump;
        QCOMPARE(textOf(netlink::read(ruleDump, 7, dump)), QStringLiteral("done"));
        QCOMPARE(textOf(netlink::read(routeDump, 7, dump)), QStringLiteral("done"));
        const auto selected = netlink::selectedRoutes(dump);
        QVERIFY(selected);
        QStringList texts;
        for (const Route& route : *selected)
            texts << textOf(route);
        QCOMPARE(texts, routes);
    }

    // Its link unknown, a route that a rule selects leaves the answer open.
    void cannotTellARouteByANexthopObject()
    {
        netlink::Dump dump;
        QCOMPARE(textOf(netlink::read(rules + done, 7, dump)), QStringLiteral("done"));
        QCOMPARE(textOf(netlink::read(nexthopObjectRoute + done, 7, dump)), QStringLiteral("done"));
        QVERIFY(!netlink::selectedRoutes(dump));
    }

    // The kernel's own tables, in a network namespace of the test's own
    // (tests/in-own-netns): links X, A and tun0, each one end of a veth pair
    // (a tun device needs /dev/net/tun, which a user's namespace may not open).
    void readsTheKernelsTables_data()
    {
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<QStringList>("answers");

        const QString x = QStringLiteral("X 192.168.1.20/24");
        const QString a = QStringLiteral("A 10.0.0.20/24");
        const QString tun = QStringLiteral("tun0 10.64.0.2/32");
        QTest::newRow("no router")
            << QStringList{}
            << QStringList{x + " not routed", a + " not routed", tun + " not routed"};
        QTest::newRow("a policy table's default route")
            << QStringList{"ip route add default via 192.168.1.1 dev X table 100",
                           "ip rule add from 192.168.1.0/24 lookup 100"}
            << QStringList{x + " routed via 192.168.1.1", a + " not routed", tun + " not routed"};
        QTest::newRow("a table that no rule looks up")
            << QStringList{"ip route add default via 192.168.1.1 dev X table 100"}
            << QStringList{x + " not routed", a + " not routed", tun + " not routed"};
        QTest::newRow("a multipath default route")
            << QStringList{"ip route add default nexthop via 10.0.0.1 dev A nexthop via "
                           "192.168.1.1 dev X"}
            << QStringList{x + " routed via 192.168.1.1", a + " routed via 10.0.0.1",
                           tun + " not routed"};
        QTest::newRow("a VPN's two halves straight out of tun0")
            << QStringList{"ip route add 0.0.0.0/1 dev tun0", "ip route add 128.0.0.0/1 dev tun0"}
            << QStringList{x + " not routed", a + " not routed", tun + " routed"};
        QTest::newRow("an on-link default route")
            << QStringList{"ip route add default dev tun0"}
            << QStringList{x + " not routed", a + " not routed", tun + " routed"};
        QTest::newRow("a split tunnel")
            << QStringList{"ip route add 10.50.0.0/16 dev tun0"}
            << QStringList{x + " not routed", a + " not routed", tun + " routed"};
    }

    void readsTheKernelsTables()
    {
        QFETCH(QStringList, commands);
        QFETCH(QStringList, answers);

        if (!inOwnNetwork())
            QSKIP(outsideOwnNetwork);
        const QString linksFailed = makeLinks();
        QVERIFY2(linksFailed.isEmpty(), qPrintable(linksFailed));
        for (const QString& command : commands) {
            const QString failed = run(command.split(' '));
            QVERIFY2(failed.isEmpty(), qPrintable(failed));
        }
        QCOMPARE(answersOf(platform::networks().value_or(std::vector<Network>{})), answers);
    }

    // 5,000 routes in three tables that rules look up, one with a default.
    void readsALargeTable()
    {
        if (!inOwnNetwork())
            QSKIP(outsideOwnNetwork);
        const QString linksFailed = makeLinks();
        QVERIFY2(linksFailed.isEmpty(), qPrintable(linksFailed));
        QTemporaryFile batch;
        QVERIFY(batch.open());
        for (int i = 0; i < 5000; ++i)
            batch.write(QStringLiteral("route add 10.%1.%2.0/24 via 192.168.1.%3 dev X table %4\n")
                            .arg(100 + i / 250)
                            .arg(i % 250)
                            .arg(2 + i % 200)
                            .arg(100 + i % 3)
                            .toUtf8());
        batch.write("route add default via 192.168.1.1 dev X table 102\n"
                    "rule add from 192.168.1.0/24 lookup 100\n"
                    "rule add from 192.168.1.0/24 lookup 101\n"
                    "rule add from 192.168.1.0/24 lookup 102\n");
        batch.close();
        const QString failed = run({"ip", "-batch", batch.fileName()});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QElapsedTimer timer;
        timer.start();
        const auto routes = netlink::routes();
        const qint64 took = timer.elapsed();
        QVERIFY(routes);
        const auto x = QNetworkInterface::interfaceIndexFromName(QStringLiteral("X"));
        QCOMPARE(std::count_if(routes->begin(), routes->end(),
                               [&](const Route& route) {
                                   return route.interfaceIndex == x && route.gateway != 0;
                               }),
                 std::ptrdiff_t{5001});
        QCOMPARE(answersOf(platform::networks().value_or(std::vector<Network>{})).first(),
                 QStringLiteral("X 192.168.1.20/24 routed via 192.168.1.1"));
        qInfo("5,001 routes read in %lld ms", took);
        // Far above what it takes, even under the sanitizers: a read that
        // waits for a timeout fails here.
        QVERIFY2(took < 900, qPrintable(QStringLiteral("%1 ms").arg(took)));
    }

    // Only where this test made them: never the machine's own links.
    void cleanup()
    {
        if (!madeLinks_)
            return;
        madeLinks_ = false;
        for (const char* link : {"X", "A", "tun0"})
            run({"ip", "link", "del", link});
        for (const char* table : {"100", "101", "102"})
            run({"ip", "rule", "del", "from", "192.168.1.0/24", "lookup", table});
    }

private:
    // "" when the links were made, else what failed.
    QString makeLinks()
    {
        madeLinks_ = true;
        for (const char* command :
             {"ip link add X type veth peer name Xp", "ip addr add 192.168.1.20/24 dev X",
              "ip link set X up", "ip link set Xp up", "ip link add A type veth peer name Ap",
              "ip addr add 10.0.0.20/24 dev A", "ip link set A up", "ip link set Ap up",
              "ip link add tun0 type veth peer name tun0p", "ip addr add 10.64.0.2/32 dev tun0",
              "ip link set tun0 up", "ip link set tun0p up"}) {
            if (const QString failed = run(QString::fromLatin1(command).split(' '));
                !failed.isEmpty())
                return failed;
        }
        return {};
    }

    bool madeLinks_ = false;
};

QTEST_GUILESS_MAIN(TestNetlink)
#include "tst_netlink.moc"
