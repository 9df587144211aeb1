#pragma once

#include "bootp/address.h"
#include "net/datagramendpoint.h"
#include "net/networks.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace bootp {

// An address as one word, first octet highest, as the networks give theirs.
std::uint32_t wordOf(TAddressBytes address);
TAddressBytes bytesOf(std::uint32_t word);

// Whether the network's range holds the address.
bool holds(const Network& network, std::uint32_t address);

// "10.0.0.5/24": the address and prefix, as the operator sets them.
std::string addressWithPrefix(const Network& network);
// "10.0.0.0/24": the range.
std::string rangeOf(const Network& network);

// The broadcast that reaches every host of a network the PC is not on: no
// router forwards it and no host of the link's own networks is asked for it.
constexpr TAddressBytes limitedBroadcast = {255, 255, 255, 255};

// The PC's links, and the one whose boxes the service answers: the link of
// the address it hands out. A box is on the PC's own link, so a request from
// any other link comes from some other computer, which must not get the
// box's address, and a reply sent out of another link reaches no box.
class ServedLink {
public:
    using LookUp = std::function<std::vector<Network>()>;
    explicit ServedLink(LookUp lookUp);

    // Reads the PC's networks again.
    void refresh();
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
    // The PC reaches other networks through link INDEX.
    bool routed(int index) const;
    // The router the PC has on link INDEX; 0 when the routes name none.
    std::uint32_t gatewayOf(int index) const;

    int served() const { return served_; }
    void serve(int index);
    // The operator has allowed answering on a link with a router.
    void allow(int index) { allowed_.insert(index); }
    bool allowed(int index) const { return allowed_.contains(index); }

    struct Reply {
        int interfaceIndex = 0; // 0: where the routes send it
        TAddressBytes siaddr{};
        TAddressBytes destination{};
        bool operator==(const Reply&) const = default;
    };
    // How to answer a datagram that came by ARRIVAL: out of its own link,
    // with the PC's address there; none when it came by another link than
    // the served one (but loopback), or when the served link has a router
    // now that the operator has not allowed. The networks are read again once a second
    // at most, so that a flood costs no more.
    std::optional<Reply> replyFor(const Arrival& arrival, TAddressBytes newIP,
                                  TAddressBytes serverIP);

    static constexpr std::chrono::seconds lookAgainAfter{1};

private:
    // Whether one of link INDEX's networks passes the test.
    bool anyNetworkOf(int index, const std::function<bool(const Network&)>& test) const;
    bool hasAddress(int index, TAddressBytes address) const;
    bool isLoopback(int index) const;
    Reply replyOn(int index, TAddressBytes newIP, TAddressBytes serverIP) const;
    void followNewIP(TAddressBytes newIP, TAddressBytes serverIP);

    LookUp lookUp_;
    std::vector<Network> networks_;
    int linkCount_ = 0;
    int served_ = 0;
    std::set<int> allowed_;
    std::chrono::steady_clock::time_point lookedAt_{};

    // The last reply, made again only when what it depends on changes.
    struct Made {
        int index = -1;
        TAddressBytes newIP{};
        TAddressBytes serverIP{};
        Reply reply;
    };
    Made made_;
};

} // namespace bootp
