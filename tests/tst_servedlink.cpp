#include "addresstesting.h"
#include "bootp/servedlink.h"

#include <QTest>

#include <optional>

using namespace bootp;

namespace {

Network network(int index, const char* name, TAddressBytes address, int prefix,
                TAddressBytes router = {})
{
    return {index, name, wordOf(address), prefix, wordOf(router), false, router != TAddressBytes{}};
}

const Network loopback{1, "lo", wordOf({127, 0, 0, 1}), 8, 0, true};
const Network box = network(2, "eth1", {192, 168, 1, 20}, 24);
const Network office = network(3, "Wi-Fi", {10, 0, 0, 5}, 24, {10, 0, 0, 1});

constexpr TAddressBytes serverIP = {192, 168, 1, 20};
constexpr TAddressBytes proposal = {192, 168, 1, 21};

using Networks = std::vector<Network>;
using Reply = ServedLink::Reply;

} // namespace

Q_DECLARE_METATYPE(Networks)
Q_DECLARE_METATYPE(Network)
Q_DECLARE_METATYPE(std::optional<Reply>)

namespace QTest {
template <> inline char* toString(const std::optional<Reply>& reply)
{
    if (!reply)
        return qstrdup("no reply");
    return qstrdup(("out of " + std::to_string(reply->interfaceIndex) + ", siaddr " +
                    TranslateToStringAdress(reply->siaddr) + ", to " +
                    TranslateToStringAdress(reply->destination))
                       .c_str());
}
} // namespace QTest

class TestServedLink : public QObject {
    Q_OBJECT

private slots:
    // The served link follows the address handed out.
    void linkForTheAddress_data()
    {
        QTest::addColumn<Networks>("networks");
        QTest::addColumn<TAddressBytes>("newIP");
        QTest::addColumn<int>("link");
        QTest::newRow("the box's network") << Networks{loopback, office, box} << proposal << 2;
        QTest::newRow("the office's network")
            << Networks{loopback, office, box} << TAddressBytes{10, 0, 0, 6} << 3;
        QTest::newRow("a network the PC is not on: the PC's own address's")
            << Networks{loopback, office, box} << TAddressBytes{10, 1, 1, 5} << 2;
        QTest::newRow("a second address of one link")
            << Networks{box, network(2, "eth1", {10, 0, 0, 20}, 24)} << TAddressBytes{10, 0, 0, 7}
            << 2;
        QTest::newRow("none of the PC's") << Networks{loopback} << proposal << 0;
        // Home Wi-Fi and the box's adapter on one network: the PC's own
        // address is on the box's.
        const Network homeWiFi = network(3, "wlan0", {192, 168, 1, 50}, 24, {192, 168, 1, 1});
        QTest::newRow("two links on one network: the PC's address's")
            << Networks{homeWiFi, box} << proposal << 2;
        // Neither has a router: the PC's own address alone tells them apart.
        QTest::newRow("two links on one network, the first without the PC's address")
            << Networks{network(3, "eth2", {192, 168, 1, 30}, 24), box} << proposal << 2;
        QTest::newRow("two links on one network, neither the PC's address's: no router's")
            << Networks{homeWiFi, network(2, "eth1", {192, 168, 1, 30}, 24)} << proposal << 2;
    }

    void linkForTheAddress()
    {
        QFETCH(Networks, networks);
        QFETCH(TAddressBytes, newIP);
        QFETCH(int, link);
        const ServedLink served([&] { return networks; });
        QCOMPARE(served.linkFor(newIP, serverIP), link);
    }

    // How a datagram is answered, by the link it came by.
    void replyByArrival_data()
    {
        QTest::addColumn<Networks>("networks");
        QTest::addColumn<int>("served");
        QTest::addColumn<int>("arrival");
        QTest::addColumn<TAddressBytes>("newIP");
        QTest::addColumn<std::optional<Reply>>("reply");
        QTest::addColumn<TAddressBytes>("sender");

        const Networks both{loopback, office, box};
        // The PC's only link: the routes can send it nowhere else.
        QTest::newRow("the only link, as routed")
            << Networks{loopback, box} << 2 << 2 << proposal
            << std::optional(Reply{0, serverIP, {192, 168, 1, 255}}) << TAddressBytes{};
        QTest::newRow("the served link of two, by that link")
            << both << 2 << 2 << proposal << std::optional(Reply{2, serverIP, {192, 168, 1, 255}})
            << TAddressBytes{};
        QTest::newRow("another link")
            << both << 2 << 3 << proposal << std::optional<Reply>() << TAddressBytes{};
        // A request of this PC itself goes back to the address it came from,
        // and by no link.
        QTest::newRow("this PC itself, over loopback")
            << both << 2 << 1 << proposal << std::optional(Reply{0, serverIP, {127, 0, 0, 1}})
            << TAddressBytes{};
        QTest::newRow("this PC itself, to its own address")
            << both << 2 << 1 << proposal << std::optional(Reply{0, serverIP, serverIP})
            << serverIP;
        QTest::newRow("this PC's own broadcast, come back by the box's link")
            << both << 2 << 2 << proposal << std::optional(Reply{0, serverIP, serverIP})
            << serverIP;
        QTest::newRow("this PC's office address, by the office's link")
            << both << 2 << 3 << proposal << std::optional(Reply{0, serverIP, {10, 0, 0, 5}})
            << TAddressBytes{10, 0, 0, 5};
        QTest::newRow("a link not known")
            << both << 2 << 9 << proposal << std::optional<Reply>() << TAddressBytes{};
        QTest::newRow("no arrival, one link")
            << Networks{loopback, box} << 2 << 0 << proposal
            << std::optional(Reply{0, serverIP, {192, 168, 1, 255}}) << TAddressBytes{};
        QTest::newRow("no arrival, two links")
            << both << 2 << 0 << proposal << std::optional<Reply>() << TAddressBytes{};
        QTest::newRow("a network the PC is not on: to all hosts, out of the link")
            << both << 2 << 2 << TAddressBytes{10, 1, 1, 5}
            << std::optional(Reply{2, serverIP, limitedBroadcast}) << TAddressBytes{};
        QTest::newRow("the link's second network: its address and broadcast")
            << Networks{box, network(2, "eth1", {10, 0, 0, 20}, 24)} << 2 << 2
            << TAddressBytes{10, 0, 0, 7}
            << std::optional(Reply{0, {10, 0, 0, 20}, {10, 0, 0, 255}}) << TAddressBytes{};
        QTest::newRow("the office, served: the PC's address there")
            << both << 3 << 3 << TAddressBytes{10, 0, 0, 6}
            << std::optional(Reply{3, {10, 0, 0, 5}, {10, 0, 0, 255}}) << TAddressBytes{};
        // A /23's .255 in its lower half is an ordinary host, which ARP asks for.
        QTest::newRow("a /24 broadcast inside a /23")
            << Networks{network(2, "eth1", {192, 168, 0, 20}, 23)} << 2 << 2
            << TAddressBytes{192, 168, 0, 21}
            << std::optional(Reply{2, {192, 168, 0, 20}, limitedBroadcast}) << TAddressBytes{};
        QTest::newRow("the /23's own broadcast")
            << Networks{network(2, "eth1", {192, 168, 0, 20}, 23)} << 2 << 2
            << TAddressBytes{192, 168, 1, 21}
            << std::optional(Reply{0, {192, 168, 0, 20}, {192, 168, 1, 255}}) << TAddressBytes{};
        QTest::newRow("a /31 cable to the box has no broadcast")
            << Networks{network(2, "eth1", {10, 9, 9, 0}, 31)} << 2 << 2
            << TAddressBytes{10, 9, 9, 1}
            << std::optional(Reply{2, {10, 9, 9, 0}, limitedBroadcast}) << TAddressBytes{};
        QTest::newRow("a point-to-point link has no broadcast")
            << Networks{network(4, "tun0", {10, 8, 0, 2}, 32)} << 4 << 4
            << TAddressBytes{10, 8, 0, 3}
            << std::optional(Reply{4, {10, 8, 0, 2}, limitedBroadcast}) << TAddressBytes{};
        QTest::newRow("loopback served: its own /24, which stays on this PC")
            << Networks{loopback} << 1 << 1 << TAddressBytes{127, 0, 0, 21}
            << std::optional(Reply{0, {127, 0, 0, 1}, {127, 0, 0, 255}})
            << TAddressBytes{127, 0, 0, 2};
    }

    void replyByArrival()
    {
        QFETCH(Networks, networks);
        QFETCH(int, served);
        QFETCH(int, arrival);
        QFETCH(TAddressBytes, newIP);
        QFETCH(std::optional<Reply>, reply);
        QFETCH(TAddressBytes, sender);
        ServedLink link([&] { return networks; });
        // As the operator allowed at Start, where it has a router.
        link.allow(served, newIP);
        link.serve(served, newIP);
        QCOMPARE(link.replyFor({wordOf(sender), 68, arrival, 0}, newIP, serverIP), reply);
    }

    // The box's cable plugged in after Start: its link is looked for at its
    // first request, once a second at most however many follow, and served
    // once the address handed out is of its network.
    void aLinkThatAppearsLater()
    {
        Networks networks{loopback, office};
        int lookUps = 0;
        ServedLink link([&] {
            ++lookUps;
            return networks;
        });
        const TAddressBytes officeIP = {10, 0, 0, 6};
        link.allow(3, officeIP);
        link.serve(link.linkFor(officeIP, {10, 0, 0, 5}), officeIP);
        QCOMPARE(link.served(), 3);

        networks.push_back(box);
        const std::optional<Reply> none;
        // Not the first second after looking.
        QCOMPARE(link.replyFor({0, 0, 2, 0}, proposal, serverIP), none);
        QCOMPARE(lookUps, 1);
        QTest::qWait(std::chrono::milliseconds(ServedLink::lookAgainAfter).count() + 50);
        for (int request = 0; request < 100; ++request)
            link.replyFor({0, 0, 2, 0}, officeIP, {10, 0, 0, 5});
        QCOMPARE(lookUps, 2);
        QCOMPARE(link.linkCount(), 2);
        // Still the office's address: still the office.
        QCOMPARE(link.served(), 3);
        QVERIFY(link.networkOf(2));
        QCOMPARE(link.networkOf(2)->name, std::string("eth1"));
    }

    // A link with a router that the operator has not allowed is not taken
    // on by a request of its own.
    void aRoutedLinkIsNotTakenOnUnasked()
    {
        Networks networks{loopback, box};
        ServedLink link([&] { return networks; });
        link.serve(2, proposal);
        networks.push_back(network(5, "eth2", {10, 0, 0, 5}, 24, {10, 0, 0, 1}));
        link.refresh();
        QCOMPARE(link.replyFor({0, 0, 5, 0}, {10, 0, 0, 6}, serverIP), std::optional<Reply>());
        QCOMPARE(link.served(), 2);
    }

    // The served network as the system says it is at each moment: what the
    // service was told of each change (a stop and why; an answer again, or
    // on another link), and whether a request of link ASKS is answered then.
    // A Yes was for the network as it was then.
    void followsTheServedNetwork_data()
    {
        QTest::addColumn<Networks>("before");
        QTest::addColumn<TAddressBytes>("newIP");
        QTest::addColumn<Networks>("after");
        QTest::addColumn<QStringList>("told");
        QTest::addColumn<int>("asks");
        QTest::addColumn<std::optional<Reply>>("reply");

        const Networks one{loopback, box};
        const std::optional<Reply> none;
        const Network routedBox = network(2, "eth1", {192, 168, 1, 20}, 24, {192, 168, 1, 1});
        Network unplugged = box;
        unplugged.running = false;
        QTest::newRow("nothing changed") << one << proposal << one << QStringList{} << 2
                                         << std::optional(Reply{0, serverIP, {192, 168, 1, 255}});
        Network routesUnread = box;
        routesUnread.routed = true;
        routesUnread.routesKnown = false;
        QTest::newRow("routes that could not be read: a router may have come")
            << one << proposal << Networks{loopback, routesUnread}
            << QStringList{"stop eth1 192.168.1.20/24: unknown"} << 2 << none;
        QTest::newRow("a router came up on it")
            << one << proposal << Networks{loopback, routedBox}
            << QStringList{"stop eth1 192.168.1.20/24: router 192.168.1.1"} << 2 << none;
        Network policyRouted = box;
        policyRouted.routed = true;
        QTest::newRow("a route beyond it, straight out")
            << one << proposal << Networks{loopback, policyRouted}
            << QStringList{"stop eth1 192.168.1.20/24: router 0.0.0.0"} << 2 << none;
        QTest::newRow("its cable is out")
            << one << proposal << Networks{loopback, unplugged}
            << QStringList{"stop eth1 192.168.1.20/24: unplugged"} << 2 << none;
        QTest::newRow("the link is gone")
            << one << proposal << Networks{loopback}
            << QStringList{"stop eth1 192.168.1.20/24: gone"} << 2 << none;
        QTest::newRow("an office's link under its number")
            << one << proposal
            << Networks{loopback, network(2, "eth2", {10, 0, 0, 5}, 24, {10, 0, 0, 1})}
            << QStringList{"stop eth1 192.168.1.20/24: gone"} << 2 << none;
        QTest::newRow("a link without a router under its number, on another network")
            << one << proposal << Networks{loopback, network(2, "eth9", {172, 16, 9, 5}, 24)}
            << QStringList{"stop eth1 192.168.1.20/24: gone"} << 2 << none;
        QTest::newRow("the PC's address there changed: served again, with the new one")
            << one << proposal << Networks{loopback, network(2, "eth1", {192, 168, 1, 50}, 24)}
            << QStringList{"stop eth1 192.168.1.20/24: changed", "again eth1 192.168.1.50/24"} << 2
            << std::optional(Reply{0, {192, 168, 1, 50}, {192, 168, 1, 255}});
        QTest::newRow("back under a new number")
            << one << proposal << Networks{loopback, network(7, "eth1", {192, 168, 1, 20}, 24)}
            << QStringList{"stop eth1 192.168.1.20/24: gone", "now eth1 192.168.1.20/24"} << 7
            << std::optional(Reply{0, serverIP, {192, 168, 1, 255}});
        QTest::newRow("the office allowed, then the laptop roams to another routed network")
            << Networks{loopback, office} << TAddressBytes{10, 0, 0, 6}
            << Networks{loopback, network(3, "Wi-Fi", {172, 20, 0, 5}, 24, {172, 20, 0, 1})}
            << QStringList{"stop Wi-Fi 10.0.0.5/24: changed"} << 3 << none;
        QTest::newRow("the office allowed, then another router on it")
            << Networks{loopback, office} << TAddressBytes{10, 0, 0, 6}
            << Networks{loopback, network(3, "Wi-Fi", {10, 0, 0, 5}, 24, {10, 0, 0, 254})}
            << QStringList{"stop Wi-Fi 10.0.0.5/24: changed"} << 3 << none;
        QTest::newRow("the office allowed, then another routed link under its number")
            << Networks{loopback, office} << TAddressBytes{10, 0, 0, 6}
            << Networks{loopback, network(3, "wlan1", {10, 0, 0, 5}, 24, {10, 0, 0, 1})}
            << QStringList{"stop Wi-Fi 10.0.0.5/24: gone"} << 3 << none;
    }

    void followsTheServedNetwork()
    {
        QFETCH(Networks, before);
        QFETCH(TAddressBytes, newIP);
        QFETCH(Networks, after);
        QFETCH(QStringList, told);
        QFETCH(int, asks);
        QFETCH(std::optional<Reply>, reply);
        Networks networks = before;
        ServedLink link([&] { return networks; });
        QStringList changes;
        link.setObserver([&](const ServedLink::Change& change) {
            const QString network = QString::fromStdString(
                change.network.name + ' ' +
                addressWithPrefix({0, {}, change.network.address, change.network.prefixLength}));
            if (change.answering) {
                changes.append((change.again ? "again " : "now ") + network);
                return;
            }
            const char* why[] = {"none", "gone", "unplugged", "router", "changed", "unknown"};
            QString line = "stop " + network + ": " + why[static_cast<int>(change.why)];
            if (change.why == ServedLink::Stop::Router)
                line +=
                    ' ' + QString::fromStdString(TranslateToStringAdress(bytesOf(change.router)));
            changes.append(line);
        });
        const int served = link.linkFor(newIP, serverIP);
        link.allow(served, newIP);
        link.serve(served, newIP);
        networks = after;
        link.refresh();
        QCOMPARE(changes, told);
        QCOMPARE(link.replyFor({0, 0, asks, 0}, newIP, serverIP), reply);
        // Read again, the same networks tell nothing new.
        link.refresh();
        QCOMPARE(changes, told);
    }

    // Networks the system could not list (short of files, say): while the
    // service runs it answers none of them until they are listed again, as
    // they were; before, there are none to serve.
    void networksThatCannotBeRead()
    {
        std::optional<Networks> networks = Networks{loopback, box};
        ServedLink link([&] { return networks; });
        link.serve(2, proposal);
        std::vector<ServedLink::Change> told;
        link.setObserver([&](const ServedLink::Change& change) { told.push_back(change); });
        networks.reset();
        link.refresh();
        QCOMPARE(link.served(), 0);
        QCOMPARE(link.stopped(), ServedLink::Stop::Unknown);
        QCOMPARE(link.replyFor({0, 0, 2, 0}, proposal, serverIP), std::optional<Reply>());
        networks = Networks{loopback, box};
        link.refresh();
        QCOMPARE(told.size(), std::size_t{2});
        QVERIFY(told.back().answering && told.back().again);
        QCOMPARE(link.served(), 2);

        // Routes not read when a Yes was given are no change while they stay so.
        Network routesUnread = box;
        routesUnread.routed = true;
        routesUnread.routesKnown = false;
        networks = Networks{loopback, routesUnread};
        ServedLink allowed([&] { return networks; });
        allowed.allow(2, proposal);
        allowed.serve(2, proposal);
        allowed.refresh();
        QCOMPARE(allowed.served(), 2);

        networks.reset();
        ServedLink before([&] { return networks; });
        QCOMPARE(before.linkFor(proposal, serverIP), 0);
        QVERIFY(before.networks().empty());
    }

    // siaddr is the address the PC is known by where that is its address on
    // the served network, as on a PC with one link.
    void siaddrOfTheServedNetwork_data()
    {
        QTest::addColumn<TAddressBytes>("knownBy");
        QTest::addColumn<TAddressBytes>("siaddr");
        QTest::newRow("the link's first address") << serverIP << serverIP;
        QTest::newRow("the link's second address on the network")
            << TAddressBytes{192, 168, 1, 30} << TAddressBytes{192, 168, 1, 30};
        QTest::newRow("an address of the network that is not the PC's")
            << TAddressBytes{192, 168, 1, 99} << serverIP;
        QTest::newRow("an address of another network") << TAddressBytes{10, 0, 0, 5} << serverIP;
    }

    void siaddrOfTheServedNetwork()
    {
        QFETCH(TAddressBytes, knownBy);
        QFETCH(TAddressBytes, siaddr);
        ServedLink link([] {
            return Networks{loopback, box, network(2, "eth1", {192, 168, 1, 30}, 24), office};
        });
        link.serve(2, proposal);
        const std::optional<Reply> reply = link.replyFor({0, 0, 2, 0}, proposal, knownBy);
        QVERIFY(reply);
        QCOMPARE(reply->siaddr, siaddr);
    }

    // A Yes holds for the network as it was: once it is so again, it is
    // answered again; a cable that comes back is answered again.
    void servedAgainAsItWas_data()
    {
        QTest::addColumn<Networks>("before");
        QTest::addColumn<TAddressBytes>("newIP");
        QTest::addColumn<Networks>("between");
        Network unplugged = box;
        unplugged.running = false;
        QTest::newRow("the cable out and in")
            << Networks{loopback, box} << proposal << Networks{loopback, unplugged};
        QTest::newRow("the allowed office, away and back")
            << Networks{loopback, office} << TAddressBytes{10, 0, 0, 6}
            << Networks{loopback, network(3, "Wi-Fi", {172, 20, 0, 5}, 24, {172, 20, 0, 1})};
    }

    void servedAgainAsItWas()
    {
        QFETCH(Networks, before);
        QFETCH(TAddressBytes, newIP);
        QFETCH(Networks, between);
        Networks networks = before;
        ServedLink link([&] { return networks; });
        const int served = link.linkFor(newIP, serverIP);
        link.allow(served, newIP);
        link.serve(served, newIP);
        std::vector<bool> told;
        link.setObserver(
            [&](const ServedLink::Change& change) { told.push_back(change.answering); });
        // A link that flaps is told each time, and ends as it is.
        for (int flap = 0; flap < 100; ++flap) {
            networks = between;
            link.refresh();
            QVERIFY(!link.answering());
            networks = before;
            link.refresh();
            QVERIFY(link.answering());
        }
        QCOMPARE(told.size(), std::size_t{200});
        QCOMPARE(link.served(), served);
        QVERIFY(link.replyFor({0, 0, served, 0}, newIP, serverIP));
    }

    void describesNetworks()
    {
        const ServedLink link([] { return Networks{loopback, office, box}; });
        QCOMPARE(link.gatewayOf(3), wordOf({10, 0, 0, 1}));
        QCOMPARE(link.gatewayOf(2), 0u);
        QCOMPARE(link.networkOf(2, proposal)->name, std::string("eth1"));
        QCOMPARE(link.networkOf(9), nullptr);
        QCOMPARE(link.linkCount(), 2);
    }
};

QTEST_GUILESS_MAIN(TestServedLink)
#include "tst_servedlink.moc"
