#include "net/routes.h"

#include <QHostAddress>
#include <QTest>

namespace {

// "2 192.168.1.20/24": a link's index and one of its addresses. Each starts
// with a stale answer (routed, by 1.2.3.4) that the routes must replace.
Network network(const QString& text)
{
    const QStringList words = text.split(u' ');
    const QStringList address = words.value(1).split(u'/');
    Network parsed;
    parsed.interfaceIndex = words.value(0).toInt();
    parsed.name = "link" + words.value(0).toStdString();
    parsed.address = QHostAddress(address.value(0)).toIPv4Address();
    parsed.prefixLength = address.value(1).toInt();
    parsed.routed = true;
    parsed.gateway = QHostAddress("1.2.3.4").toIPv4Address();
    return parsed;
}

// "0.0.0.0/0 via 10.0.0.1 dev 3", "10.50.0.0/16 dev 5": one hop, as
// `ip route` writes it, with the link's index.
Route route(const QString& text)
{
    const QStringList words = text.split(u' ');
    const QStringList destination = words.value(0).split(u'/');
    Route parsed;
    parsed.destination = QHostAddress(destination.value(0)).toIPv4Address();
    parsed.prefixLength = destination.value(1).toInt();
    const qsizetype via = words.indexOf(u"via");
    if (via >= 0)
        parsed.gateway = QHostAddress(words.value(via + 1)).toIPv4Address();
    parsed.interfaceIndex = words.value(words.indexOf(u"dev") + 1).toInt();
    return parsed;
}

// "routed via 10.0.0.1", "routed" (straight out, no router), "not routed".
QString answerOf(const Network& network)
{
    if (!network.routed)
        return network.gateway == 0
                   ? QStringLiteral("not routed")
                   : "not routed, yet via " + QHostAddress(network.gateway).toString();
    if (network.gateway == 0)
        return QStringLiteral("routed");
    return "routed via " + QHostAddress(network.gateway).toString();
}

// What Windows lists for every link with an address: its subnet, its own
// address, its subnet's broadcast, multicast and the limited broadcast, all
// on-link.
QStringList windowsLinkRows(const QString& subnet, const QString& own, const QString& broadcast,
                            int index)
{
    const QString dev = " dev " + QString::number(index);
    return {subnet + dev, own + "/32" + dev, broadcast + "/32" + dev, "224.0.0.0/4" + dev,
            "255.255.255.255/32" + dev};
}

} // namespace

class TestRoutes : public QObject {
    Q_OBJECT

private slots:
    void marksRoutedLinks_data()
    {
        QTest::addColumn<QStringList>("networks");
        QTest::addColumn<QStringList>("routes");
        QTest::addColumn<QStringList>("answers");

        const QString lo = QStringLiteral("1 127.0.0.1/8");
        const QString box = QStringLiteral("2 192.168.1.20/24");
        const QString office = QStringLiteral("3 10.0.0.5/24");
        const QString tun = QStringLiteral("5 10.64.0.2/32");
        const QString loRoute = QStringLiteral("127.0.0.0/8 dev 1");
        const QString boxSubnet = QStringLiteral("192.168.1.0/24 dev 2");
        const QString officeSubnet = QStringLiteral("10.0.0.0/24 dev 3");

        QTest::newRow("default via a router")
            << QStringList{lo, box, office}
            << QStringList{loRoute, "0.0.0.0/0 via 10.0.0.1 dev 3", officeSubnet, boxSubnet}
            << QStringList{"not routed", "not routed", "routed via 10.0.0.1"};
        QTest::newRow("on-link default (default dev tun0)")
            << QStringList{box, tun} << QStringList{boxSubnet, "0.0.0.0/0 dev 5"}
            << QStringList{"not routed", "routed"};
        QTest::newRow("the two halves a VPN adds, over the office's default")
            << QStringList{office, tun}
            << QStringList{"0.0.0.0/0 via 10.0.0.1 dev 3", officeSubnet, "0.0.0.0/1 dev 5",
                           "128.0.0.0/1 dev 5"}
            << QStringList{"routed via 10.0.0.1", "routed"};
        QTest::newRow("the two halves by the tunnel's router")
            << QStringList{box, tun}
            << QStringList{boxSubnet, "0.0.0.0/1 via 10.64.0.1 dev 5",
                           "128.0.0.0/1 via 10.64.0.1 dev 5"}
            << QStringList{"not routed", "routed via 10.64.0.1"};
        QTest::newRow("split tunnel (10.50.0.0/16 dev tun0)")
            << QStringList{box, tun} << QStringList{boxSubnet, "10.50.0.0/16 dev 5"}
            << QStringList{"not routed", "routed"};
        QTest::newRow("multipath default with a hop through the box's link")
            << QStringList{box, office}
            << QStringList{boxSubnet, officeSubnet, "0.0.0.0/0 via 10.0.0.1 dev 3",
                           "0.0.0.0/0 via 192.168.1.1 dev 2"}
            << QStringList{"routed via 192.168.1.1", "routed via 10.0.0.1"};
        QTest::newRow("a network beyond the link's own, by a router on it")
            << QStringList{box} << QStringList{boxSubnet, "192.168.7.0/24 via 192.168.1.1 dev 2"}
            << QStringList{"routed via 192.168.1.1"};
        QTest::newRow("a wider network than the link's own")
            << QStringList{office} << QStringList{"10.0.0.0/8 dev 3", officeSubnet}
            << QStringList{"routed"};
        QTest::newRow("a default route's router before an earlier route's")
            << QStringList{office}
            << QStringList{"10.20.0.0/16 via 10.0.0.2 dev 3", "0.0.0.0/0 via 10.0.0.1 dev 3"}
            << QStringList{"routed via 10.0.0.1"};
        QTest::newRow("an on-link default, and a router for one network")
            << QStringList{office}
            << QStringList{"0.0.0.0/0 dev 3", "10.20.0.0/16 via 10.0.0.2 dev 3",
                           "10.30.0.0/16 via 10.0.0.3 dev 3"}
            << QStringList{"routed via 10.0.0.2"};
        QTest::newRow("every address of a routed link is routed")
            << QStringList{box, "2 10.9.0.1/24", office}
            << QStringList{boxSubnet, "10.9.0.0/24 dev 2", "0.0.0.0/0 via 192.168.1.1 dev 2"}
            << QStringList{"routed via 192.168.1.1", "routed via 192.168.1.1", "not routed"};
        QTest::newRow("routes within a link's second address's network")
            << QStringList{box, "2 10.9.0.1/24"}
            << QStringList{boxSubnet, "10.9.0.0/24 dev 2", "10.9.0.1/32 dev 2"}
            << QStringList{"not routed", "not routed"};
        QTest::newRow("a part of the link's own network behind a router")
            << QStringList{box} << QStringList{boxSubnet, "192.168.1.128/25 via 192.168.1.1 dev 2"}
            << QStringList{"routed via 192.168.1.1"};
        QTest::newRow("multicast, link-local, limited broadcast, loopback")
            << QStringList{lo, box}
            << QStringList{"224.0.0.0/4 dev 2",    "239.1.0.0/16 via 192.168.1.1 dev 2",
                           "169.254.0.0/16 dev 2", "255.255.255.255/32 dev 2",
                           "127.0.0.0/8 dev 2",    loRoute,
                           "127.0.0.1/32 dev 1"}
            << QStringList{"not routed", "not routed"};
        QTest::newRow("a /32 cable's peer straight out, and one host by a router")
            << QStringList{"2 10.9.9.0/32", office}
            << QStringList{"10.9.9.1/32 dev 2", "10.1.2.3/32 via 10.0.0.9 dev 3"}
            << QStringList{"not routed", "routed via 10.0.0.9"};
        QTest::newRow("a route out of a link without an address")
            << QStringList{box} << QStringList{boxSubnet, "0.0.0.0/0 via 10.0.0.1 dev 9"}
            << QStringList{"not routed"};
        QTest::newRow("a link with no route at all")
            << QStringList{box, office} << QStringList{"0.0.0.0/0 via 10.0.0.1 dev 3"}
            << QStringList{"not routed", "routed via 10.0.0.1"};
        QTest::newRow("no routes")
            << QStringList{lo, box} << QStringList{} << QStringList{"not routed", "not routed"};

        // Windows' forward table: one table, every link's own rows, and a
        // VPN adapter's default route with the next hop 0.0.0.0.
        QStringList windows{loRoute, "127.0.0.1/32 dev 1", "127.255.255.255/32 dev 1",
                            "224.0.0.0/4 dev 1", "255.255.255.255/32 dev 1"};
        windows << windowsLinkRows("192.168.1.0/24", "192.168.1.20", "192.168.1.255", 2)
                << windowsLinkRows("10.0.0.0/24", "10.0.0.5", "10.0.0.255", 3)
                << "0.0.0.0/0 via 10.0.0.1 dev 3"
                << windowsLinkRows("10.64.0.0/24", "10.64.0.2", "10.64.0.255", 7)
                << "0.0.0.0/0 dev 7";
        QTest::newRow("Windows: own rows on every link, a VPN's default on-link")
            << QStringList{lo, box, office, "7 10.64.0.2/24"} << windows
            << QStringList{"not routed", "not routed", "routed via 10.0.0.1", "routed"};
    }

    void marksRoutedLinks()
    {
        QFETCH(QStringList, networks);
        QFETCH(QStringList, routes);
        QFETCH(QStringList, answers);

        std::vector<Network> links;
        for (const QString& text : networks)
            links.push_back(network(text));
        std::vector<Route> rows;
        for (const QString& text : routes)
            rows.push_back(route(text));
        applyRoutes(links, rows);
        QStringList answered;
        for (const Network& link : links)
            answered << answerOf(link);
        QCOMPARE(answered, answers);
    }
};

QTEST_APPLESS_MAIN(TestRoutes)
#include "tst_routes.moc"
