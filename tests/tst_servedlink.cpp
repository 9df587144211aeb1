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

        const Networks both{loopback, office, box};
        // The PC's only link: the routes can send it nowhere else.
        QTest::newRow("the only link, as routed")
            << Networks{loopback, box} << 2 << 2 << proposal
            << std::optional(Reply{0, serverIP, {192, 168, 1, 255}});
        QTest::newRow("the served link of two, by that link")
            << both << 2 << 2 << proposal << std::optional(Reply{2, serverIP, {192, 168, 1, 255}});
        QTest::newRow("another link") << both << 2 << 3 << proposal << std::optional<Reply>();
        QTest::newRow("this PC itself: back by loopback")
            << both << 2 << 1 << proposal << std::optional(Reply{1, serverIP, {192, 168, 1, 255}});
        QTest::newRow("a link not known") << both << 2 << 9 << proposal << std::optional<Reply>();
        QTest::newRow("no arrival, one link")
            << Networks{loopback, box} << 2 << 0 << proposal
            << std::optional(Reply{0, serverIP, {192, 168, 1, 255}});
        QTest::newRow("no arrival, two links")
            << both << 2 << 0 << proposal << std::optional<Reply>();
        QTest::newRow("a network the PC is not on: to all hosts, out of the link")
            << both << 2 << 2 << TAddressBytes{10, 1, 1, 5}
            << std::optional(Reply{2, serverIP, limitedBroadcast});
        QTest::newRow("the link's second network: its own broadcast")
            << Networks{box, network(2, "eth1", {10, 0, 0, 20}, 24)} << 2 << 2
            << TAddressBytes{10, 0, 0, 7} << std::optional(Reply{0, serverIP, {10, 0, 0, 255}});
        QTest::newRow("the office, served: the PC's address there")
            << both << 3 << 3 << TAddressBytes{10, 0, 0, 6}
            << std::optional(Reply{3, {10, 0, 0, 5}, {10, 0, 0, 255}});
        // A /23's .255 in its lower half is an ordinary host, which ARP asks for.
        QTest::newRow("a /24 broadcast inside a /23")
            << Networks{network(2, "eth1", {192, 168, 0, 20}, 23)} << 2 << 2
            << TAddressBytes{192, 168, 0, 21}
            << std::optional(Reply{2, serverIP, limitedBroadcast});
        QTest::newRow("the /23's own broadcast")
            << Networks{network(2, "eth1", {192, 168, 0, 20}, 23)} << 2 << 2
            << TAddressBytes{192, 168, 1, 21}
            << std::optional(Reply{0, serverIP, {192, 168, 1, 255}});
        QTest::newRow("a point-to-point link has no broadcast")
            << Networks{network(4, "tun0", {10, 8, 0, 2}, 32)} << 4 << 4
            << TAddressBytes{10, 8, 0, 3}
            << std::optional(Reply{4, {10, 8, 0, 2}, limitedBroadcast});
        QTest::newRow("loopback keeps the /24")
            << Networks{loopback} << 1 << 1 << TAddressBytes{127, 0, 0, 21}
            << std::optional(Reply{1, {127, 0, 0, 1}, {127, 0, 0, 255}});
    }

    void replyByArrival()
    {
        QFETCH(Networks, networks);
        QFETCH(int, served);
        QFETCH(int, arrival);
        QFETCH(TAddressBytes, newIP);
        QFETCH(std::optional<Reply>, reply);
        ServedLink link([&] { return networks; });
        link.serve(served);
        // As the operator allowed at Start, where it has a router.
        link.allow(served);
        QCOMPARE(link.replyFor({0, 0, arrival, 0}, newIP, serverIP), reply);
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
        link.serve(link.linkFor({10, 0, 0, 6}, {10, 0, 0, 5}));
        link.allow(3);
        QCOMPARE(link.served(), 3);

        networks.push_back(box);
        const std::optional<Reply> none;
        // Not the first second after looking.
        QCOMPARE(link.replyFor({0, 0, 2, 0}, proposal, serverIP), none);
        QCOMPARE(lookUps, 1);
        QTest::qWait(std::chrono::milliseconds(ServedLink::lookAgainAfter).count() + 50);
        for (int request = 0; request < 100; ++request)
            link.replyFor({0, 0, 2, 0}, {10, 0, 0, 6}, {10, 0, 0, 5});
        QCOMPARE(lookUps, 2);
        QCOMPARE(link.linkCount(), 2);
        // Still the office's address: still the office.
        QCOMPARE(link.served(), 3);
        QVERIFY(link.networkOf(2));
        QCOMPARE(link.networkOf(2)->name, std::string("eth1"));

        // Applied an address of the box's network, the box's link is served;
        // and still when it vanishes and comes back under a new number.
        link.serve(link.linkFor(proposal, serverIP));
        QCOMPARE(link.served(), 2);
        QTest::qWait(std::chrono::milliseconds(ServedLink::lookAgainAfter).count() + 50);
        networks.back().interfaceIndex = 7;
        QCOMPARE(link.replyFor({0, 0, 7, 0}, proposal, serverIP),
                 std::optional(Reply{7, serverIP, {192, 168, 1, 255}}));
        QCOMPARE(link.served(), 7);
    }

    // A link with a router that the operator has not allowed is not taken
    // on by a request of its own.
    void aRoutedLinkIsNotTakenOnUnasked()
    {
        Networks networks{loopback, box};
        ServedLink link([&] { return networks; });
        link.serve(2);
        networks.push_back(network(5, "eth2", {10, 0, 0, 5}, 24, {10, 0, 0, 1}));
        QTest::qWait(std::chrono::milliseconds(ServedLink::lookAgainAfter).count() + 50);
        QCOMPARE(link.replyFor({0, 0, 5, 0}, {10, 0, 0, 6}, serverIP), std::optional<Reply>());
        QCOMPARE(link.served(), 2);
    }

    // The served link read again as requests come: a router that came up on
    // it, or another link under its number, is not answered unasked.
    void theServedLinkChangingUnderItsNumber_data()
    {
        QTest::addColumn<Network>("now");
        QTest::newRow("a router came up on it")
            << network(2, "eth1", {192, 168, 1, 20}, 24, {192, 168, 1, 1});
        QTest::newRow("an office's link under its number")
            << network(2, "eth2", {10, 0, 0, 5}, 24, {10, 0, 0, 1});
    }

    void theServedLinkChangingUnderItsNumber()
    {
        QFETCH(Network, now);
        Networks networks{loopback, box};
        ServedLink link([&] { return networks; });
        link.serve(2);
        const std::optional<Reply> answered(Reply{0, serverIP, {192, 168, 1, 255}});
        QCOMPARE(link.replyFor({0, 0, 2, 0}, proposal, serverIP), answered);
        networks = {loopback, now};
        QTest::qWait(std::chrono::milliseconds(ServedLink::lookAgainAfter).count() + 50);
        QCOMPARE(link.replyFor({0, 0, 2, 0}, proposal, serverIP), std::optional<Reply>());
        // Allowed, it is answered again, as the link is now.
        link.allow(2);
        QVERIFY(link.replyFor({0, 0, 2, 0}, proposal, serverIP));
    }

    void describesNetworks()
    {
        QCOMPARE(addressWithPrefix(office), std::string("10.0.0.5/24"));
        QCOMPARE(rangeOf(office), std::string("10.0.0.0/24"));
        QCOMPARE(rangeOf(network(2, "eth1", {192, 168, 1, 20}, 23)), std::string("192.168.0.0/23"));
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
