#pragma once

#include "bootp/address.h"
#include "net/datagramendpoint.h"
#include "net/networks.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace bootp {

// Why no box can have ADDRESS on a PC with NETWORKS that is known by
// SERVERIP, in the operator's words; empty where a box can: the unspecified
// address, the broadcast to all hosts, multicast and reserved addresses, an
// address of the PC itself, a network's own and broadcast address where
// the PC is on that network, and a loopback address, which stays on the
// PC, unless the PC is known by one or a link other than loopback holds it
// (then the service answers there anyway). Any other address is the
// operator's choice, on the PC's networks or not.
std::string whyNoBoxCanHave(TAddressBytes address, const std::vector<Network>& networks,
                            TAddressBytes serverIP);

// The PC's links (network interfaces, each named by its interface index:
// INDEX below), and the network whose boxes the service answers: the
// network of the address it hands out. A box is on the PC's own link, so a
// request from any other link comes from some other computer, which must
// not get the box's address, and a reply sent out of another link reaches
// no box.
//
// What is served, and what the operator allowed, is a network as it was
// then: a link's number names a link, not what is on it. When the served
// network changes (another address, another router, another link under its
// number, the link gone or its cable out), the service stops answering
// there, and serves again by the rules of Start where they choose without
// asking: the network of the address handed out, without a router or with
// one the operator allowed as it is now.
class ServedLink {
public:
    // The PC's networks now; none when the system could not say.
    using LookUp = std::function<std::optional<std::vector<Network>>()>;
    explicit ServedLink(LookUp lookUp);

    // One network of a link, as it was when served or allowed.
    struct Served {
        int interfaceIndex = 0;
        std::string name;
        std::uint32_t address = 0; // the PC's address there
        int prefixLength = 0;
        std::uint32_t gateway = 0;
        bool routed = false;
        bool routesKnown = true;
        bool operator==(const Served&) const = default;
    };

    // Why the service stopped answering the served network.
    // Unknown: the system could not list the networks, or their routes.
    enum class Stop { None, Gone, Unplugged, Router, Changed, Unknown };

    // The service stopped answering NETWORK, or answers it from now on
    // (AGAIN: the link it answered before).
    struct Change {
        bool answering = false;
        bool again = false;
        Stop why = Stop::None;
        Served network;
        std::uint32_t router = 0; // the router the link has now, for Stop::Router
    };
    using Observer = std::function<void(const Change&)>;
    // Told of each change, as it is found.
    void setObserver(Observer observer) { observer_ = std::move(observer); }

    // Reads the PC's networks again, and follows the served network.
    void refresh();
    // The running links' networks.
    const std::vector<Network>& networks() const { return networks_; }
    // The PC's links, loopback left out; one however many addresses it has.
    int linkCount() const { return linkCount_; }

    // The link that would serve NEWIP: of those whose networks hold it, the
    // one with SERVERIP (two links on one network: the PC's own address
    // tells), else one without a router, else the first; where none holds
    // it, the one of SERVERIP's network; 0 when the PC has neither.
    int linkFor(TAddressBytes newIP, TAddressBytes serverIP) const;
    // The network that describes link INDEX to the operator: the one that
    // holds ADDRESS, else the link's first; null for a link not known.
    const Network* networkOf(int index, TAddressBytes address = {}) const;
    // Link INDEX's network for NEWIP as it is now; none for a link not known.
    std::optional<Served> describe(int index, TAddressBytes newIP) const;
    // The PC reaches other networks through link INDEX.
    bool routed(int index) const;
    // The router the PC has on link INDEX; 0 when the routes name none.
    std::uint32_t gatewayOf(int index) const;

    // Serves link INDEX's network for NEWIP, as it is now; 0 serves none
    // until a network of NEWIP's comes.
    void serve(int index, TAddressBytes newIP);
    // The link answered now; 0 when none is.
    int served() const { return answering_ ? served_.interfaceIndex : 0; }
    bool answering() const { return answering_; }
    // The network served last, also once the service stopped answering it.
    const Served& servedNetwork() const { return served_; }
    Stop stopped() const { return stopped_; }

    // The operator has allowed answering on link INDEX's network for NEWIP,
    // with its router, as it is now.
    void allow(int index, TAddressBytes newIP);
    bool allowed(int index, TAddressBytes newIP) const;

    struct Reply {
        int interfaceIndex = 0; // 0: where the routes send it
        TAddressBytes siaddr{};
        TAddressBytes destination{};
        bool operator==(const Reply&) const = default;
    };
    // How to answer a datagram that came by ARRIVAL: out of the served link,
    // with the PC's address there; a request of this PC itself back to it
    // alone; none for another link's, or while the served network is not as
    // it was. The networks are read again once a second at most, so that a
    // flood costs no more.
    std::optional<Reply> replyFor(const Arrival& arrival, TAddressBytes newIP,
                                  TAddressBytes serverIP);

    static constexpr std::chrono::seconds lookAgainAfter{1};

private:
    // Whether one of link INDEX's networks passes the test.
    bool anyNetworkOf(int index, const std::function<bool(const Network&)>& test) const;
    bool hasAddress(int index, TAddressBytes address) const;
    bool isLoopback(int index) const;
    bool fromThisPC(const Arrival& arrival) const;
    TAddressBytes siaddrFor(TAddressBytes serverIP) const;
    Reply replyOn(int index, TAddressBytes newIP, TAddressBytes siaddr) const;
    void read();
    Stop whyNot(const std::optional<Served>& now) const;
    void serveAgain();
    void tell(const Change& change) const;

    LookUp lookUp_;
    std::vector<Network> networks_;
    // Every link's networks, those whose cable is out among them.
    std::vector<Network> everyNetwork_;
    bool listed_ = true; // the last look-up listed them
    int linkCount_ = 0;
    std::chrono::steady_clock::time_point lookedAt_{};

    bool serving_ = false; // serve() was called: the service runs
    Served served_;
    TAddressBytes servedFor_{}; // the address handed out when it was served
    bool answering_ = false;
    Stop stopped_ = Stop::None;
    std::vector<Served> allowed_;
    Observer observer_;

    // The last reply, made again only when what it depends on changes.
    struct Made {
        int index = -1;
        TAddressBytes newIP{};
        Reply reply;
    };
    Made made_;
};

} // namespace bootp
