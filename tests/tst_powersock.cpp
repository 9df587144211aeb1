/*
 * Checks which IPv4 address chooseLocalAddress picks, given the addresses a host name resolves to
 * and the links of the PC. Links are written as short strings that network() turns into Network
 * records. Together the rows fix a precedence: a usable link without a router comes before one
 * with a router, then the order of the resolved addresses decides, then the order of the links.
 */
#include "net/powersock.h"

#include <QTest>

namespace {

// "2 10.0.0.5/24 via 10.0.0.1": a link's index, an address and prefix, and
// its router if it has one; "3 10.64.0.2/32 default tunnel": a default route
// out of it, a tunnel's end; "1 127.0.0.1/8 loopback"; "4 192.168.1.20/24
// down": a link whose cable is out.
Network network(const QString& text)
{
    // value() gives an empty string past the end of a list, so a text of two words parses too and
    // ends up with gateway 0 and no router.
    const QStringList words = text.split(u' ');
    const QStringList address = words.value(1).split(u'/');
    Network parsed;
    parsed.interfaceIndex = words.value(0).toInt();
    parsed.name = "link" + words.value(0).toStdString();
    parsed.address = QHostAddress(address.value(0)).toIPv4Address();
    parsed.prefixLength = address.value(1).toInt();
    if (words.value(2) == u"via")
        parsed.gateway = QHostAddress(words.value(3)).toIPv4Address();
    // "default" without "via" makes a link routed while its gateway stays 0, so the gateway alone
    // does not tell whether a default route leaves by it.
    parsed.routed = parsed.gateway != 0 || words.contains(u"default");
    parsed.pointToPoint = words.contains(u"tunnel");
    parsed.loopback = words.contains(u"loopback");
    parsed.running = !words.contains(u"down");
    return parsed;
}

} // namespace

class TestPowersock : public QObject {
    Q_OBJECT

private slots:
    void choosesNetworkAddress_data()
    {
        QTest::addColumn<QStringList>("resolved");
        QTest::addColumn<QStringList>("networks");
        QTest::addColumn<QString>("chosen");

        const QString lo = QStringLiteral("1 127.0.0.1/8 loopback");
        QTest::newRow("first resolved IPv4 that a link carries")
            << QStringList{"fe80::1", "10.0.0.5", "192.168.1.20"}
            << QStringList{lo, "2 172.16.0.1/16", "3 192.168.1.20/24", "4 10.0.0.5/24"}
            << "10.0.0.5";
        QTest::newRow("resolved address on no link")
            << QStringList{"10.9.9.9"} << QStringList{lo, "2 192.168.1.20/24"} << "192.168.1.20";
        QTest::newRow("name maps to loopback")
            << QStringList{"127.0.1.1"} << QStringList{lo, "2 192.168.1.20/24"} << "192.168.1.20";
        QTest::newRow("name does not resolve")
            << QStringList{} << QStringList{"2 192.168.1.20/24"} << "192.168.1.20";
        // An empty string stands for a null address: loopback is not offered even when it is the
        // sole link.
        QTest::newRow("loopback only") << QStringList{"127.0.0.1"} << QStringList{lo} << "";
        QTest::newRow("nothing") << QStringList{} << QStringList{} << "";

        // Several links, some with a router: the first without one.
        QTest::newRow("office first, box second")
            << QStringList{} << QStringList{lo, "2 10.0.0.5/24 via 10.0.0.1", "3 192.168.1.20/24"}
            << "192.168.1.20";
        QTest::newRow("box first, office second")
            << QStringList{} << QStringList{lo, "2 192.168.1.20/24", "3 10.0.0.5/24 via 10.0.0.1"}
            << "192.168.1.20";
        QTest::newRow("the name resolves to the office's address")
            << QStringList{"10.0.0.5"}
            << QStringList{"2 10.0.0.5/24 via 10.0.0.1", "3 192.168.1.20/24"} << "192.168.1.20";
        QTest::newRow("two links without a router: the name decides")
            << QStringList{"192.168.2.9", "10.0.0.5"}
            << QStringList{"2 10.0.0.5/24 via 10.0.0.1", "3 192.168.1.20/24", "4 192.168.2.9/24"}
            << "192.168.2.9";
        QTest::newRow("a VPN's default route straight out of its link")
            << QStringList{} << QStringList{"2 10.64.0.2/24 default", "3 192.168.1.20/24"}
            << "192.168.1.20";
        QTest::newRow("a tunnel's end is no box's link")
            << QStringList{} << QStringList{"2 10.8.0.2/32 tunnel", "3 192.168.1.20/24"}
            << "192.168.1.20";
        QTest::newRow("a /31 cable to the box, the office listed first")
            << QStringList{} << QStringList{"2 10.0.0.5/24 via 10.0.0.1", "3 10.9.9.0/31"}
            << "10.9.9.0";
        QTest::newRow("the name resolves to a link whose cable is out")
            << QStringList{"192.168.1.20"}
            << QStringList{"2 192.168.1.20/24 down", "3 192.168.2.9/24"} << "192.168.2.9";
        // All or none with a router: the order alone decides.
        QTest::newRow("every link has a router")
            << QStringList{}
            << QStringList{"2 10.0.0.5/24 via 10.0.0.1", "3 10.1.0.5/24 via 10.1.0.1"}
            << "10.0.0.5";
        QTest::newRow("one link with a router")
            << QStringList{} << QStringList{lo, "2 10.0.0.5/24 via 10.0.0.1"} << "10.0.0.5";
        // Both addresses sit on link 2 behind the same router, so neither is preferred and the
        // first listed stands.
        QTest::newRow("one routed link of two addresses")
            << QStringList{}
            << QStringList{"2 10.0.0.5/24 via 10.0.0.1", "2 192.168.1.20/24 via 10.0.0.1"}
            << "10.0.0.5";
    }

    void choosesNetworkAddress()
    {
        QFETCH(QStringList, resolved);
        QFETCH(QStringList, networks);
        QFETCH(QString, chosen);

        QList<QHostAddress> names;
        for (const QString& text : resolved)
            names.append(QHostAddress(text));
        std::vector<Network> links;
        for (const QString& text : networks)
            links.push_back(network(text));
        const QHostAddress address = chooseLocalAddress(names, links);
        // A null address is mapped to an empty string by hand, so that the comparison does not
        // depend on how toString() renders it.
        QCOMPARE(address.isNull() ? QString() : address.toString(), chosen);
    }
};

QTEST_APPLESS_MAIN(TestPowersock)
#include "tst_powersock.moc"
