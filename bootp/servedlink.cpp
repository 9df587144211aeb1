#include "bootp/servedlink.h"

#include <algorithm>
#include <set>

namespace bootp {

std::string whyNoBoxCanHave(TAddressBytes address, const std::vector<Network>& networks,
                            TAddressBytes serverIP)
{
    const std::string text = TranslateToStringAdress(address);
    const std::uint32_t word = wordOf(address);
    if (word == 0)
        return text + " stands for no address at all, not one a box can have";
    if (word == 0xffffffff)
        return text + " is the broadcast to every computer, not an address a box can have";
    const bool onLink = std::any_of(networks.begin(), networks.end(), [word](const Network& n) {
        return !n.loopback && holds(n, word);
    });
    if (address[0] == 127 && serverIP[0] != 127 && !onLink)
        return text + " is a loopback address, which never leaves a computer, not one a box "
                      "can have";
    if (address[0] >= 224 && address[0] < 240)
        return text + " is a multicast address, for a group of computers, not one a box can have";
    if (address[0] >= 240)
        return text + " is a reserved address, not one a box can have";
    for (const Network& network : networks) {
        if (network.address == word)
            return text + " is this PC's own address on " + network.name +
                   "; a box given it would take the PC's place";
    }
    for (const Network& network : networks) {
        if (!holds(network, word) || !directedBroadcast(network))
            continue;
        if (word == (network.address & maskOf(network)))
            return text + " is the address of the network " + rangeOf(network) +
                   " itself, not one a box can have";
        if (word == *directedBroadcast(network))
            return text + " is the broadcast address of " + rangeOf(network) +
                   ", not one a box can have";
    }
    return {};
}

ServedLink::ServedLink(LookUp lookUp) : lookUp_(std::move(lookUp))
{
    read();
}

void ServedLink::read()
{
    std::optional<std::vector<Network>> now =
        lookUp_ ? lookUp_() : std::optional(std::vector<Network>{});
    lookedAt_ = std::chrono::steady_clock::now();
    listed_ = now.has_value();
    // Networks the system could not list (short of files, say) stay as last
    // read while the service runs, for what to say of them; they serve
    // nothing until they are listed again. Before, none known is none.
    if (!now && serving_)
        return;
    everyNetwork_ = now ? std::move(*now) : std::vector<Network>{};
    networks_ = everyNetwork_;
    std::erase_if(networks_, [](const Network& network) { return !network.running; });
    std::set<int> links;
    for (const Network& network : networks_) {
        if (!network.loopback)
            links.insert(network.interfaceIndex);
    }
    linkCount_ = static_cast<int>(links.size());
    made_ = {};
}

void ServedLink::refresh()
{
    read();
    if (!serving_)
        return;
    if (answering_) {
        const std::optional<Served> now = describe(served_.interfaceIndex, servedFor_);
        if (listed_ && now == served_)
            return;
        answering_ = false;
        stopped_ = listed_ ? whyNot(now) : Stop::Unknown;
        tell({false, false, stopped_, served_, now ? now->gateway : 0});
    }
    if (listed_)
        serveAgain();
}

ServedLink::Stop ServedLink::whyNot(const std::optional<Served>& now) const
{
    if (!now) {
        const bool unplugged =
            std::any_of(everyNetwork_.cbegin(), everyNetwork_.cend(), [&](const Network& network) {
                return network.interfaceIndex == served_.interfaceIndex &&
                       network.name == served_.name;
            });
        return unplugged ? Stop::Unplugged : Stop::Gone;
    }
    if (now->name != served_.name)
        return Stop::Gone;
    // Routes not read say nothing of a router that may have come.
    if (!now->routesKnown && served_.routesKnown)
        return Stop::Unknown;
    if (now->routed && !served_.routed)
        return Stop::Router;
    return Stop::Changed;
}

// By the rules of Start: the link of the address handed out, or of the
// PC's address on the network served before; asked for again, not taken,
// where it has a router that the operator has not allowed as it is now.
void ServedLink::serveAgain()
{
    const int link = linkFor(servedFor_, bytesOf(served_.address));
    const std::optional<Served> now = describe(link, servedFor_);
    if (!now || (now->routed && !allowed(link, servedFor_)))
        return;
    const bool again = now->interfaceIndex == served_.interfaceIndex && now->name == served_.name;
    served_ = *now;
    answering_ = true;
    stopped_ = Stop::None;
    made_ = {};
    tell({true, again, Stop::None, served_});
}

void ServedLink::tell(const Change& change) const
{
    if (observer_)
        observer_(change);
}

bool ServedLink::anyNetworkOf(int index, const std::function<bool(const Network&)>& test) const
{
    return std::any_of(networks_.cbegin(), networks_.cend(), [&](const Network& network) {
        return network.interfaceIndex == index && test(network);
    });
}

bool ServedLink::hasAddress(int index, TAddressBytes address) const
{
    return anyNetworkOf(index,
                        [&](const Network& network) { return network.address == wordOf(address); });
}

int ServedLink::linkFor(TAddressBytes newIP, TAddressBytes serverIP) const
{
    int first = 0, withoutRouter = 0;
    for (const Network& network : networks_) {
        if (!holds(network, wordOf(newIP)))
            continue;
        if (hasAddress(network.interfaceIndex, serverIP))
            return network.interfaceIndex;
        if (first == 0)
            first = network.interfaceIndex;
        if (withoutRouter == 0 && !routed(network.interfaceIndex))
            withoutRouter = network.interfaceIndex;
    }
    if (withoutRouter != 0)
        return withoutRouter;
    if (first != 0)
        return first;
    for (const Network& network : networks_) {
        if (holds(network, wordOf(serverIP)))
            return network.interfaceIndex;
    }
    return 0;
}

const Network* ServedLink::networkOf(int index, TAddressBytes address) const
{
    const Network* first = nullptr;
    for (const Network& network : networks_) {
        if (network.interfaceIndex != index)
            continue;
        if (holds(network, wordOf(address)))
            return &network;
        if (!first)
            first = &network;
    }
    return first;
}

std::optional<ServedLink::Served> ServedLink::describe(int index, TAddressBytes newIP) const
{
    const Network* network = networkOf(index, newIP);
    if (index == 0 || !network)
        return std::nullopt;
    const bool routesKnown =
        !anyNetworkOf(index, [](const Network& network) { return !network.routesKnown; });
    return Served{
        index,         network->name, network->address, network->prefixLength, gatewayOf(index),
        routed(index), routesKnown};
}

bool ServedLink::isLoopback(int index) const
{
    return anyNetworkOf(index, [](const Network& network) { return network.loopback; });
}

bool ServedLink::routed(int index) const
{
    return anyNetworkOf(index, [](const Network& network) { return network.routed; });
}

std::uint32_t ServedLink::gatewayOf(int index) const
{
    for (const Network& network : networks_) {
        if (network.interfaceIndex == index && network.gateway != 0)
            return network.gateway;
    }
    return 0;
}

void ServedLink::serve(int index, TAddressBytes newIP)
{
    serving_ = true;
    servedFor_ = newIP;
    const std::optional<Served> now = describe(index, newIP);
    served_ = now.value_or(Served{});
    answering_ = now.has_value();
    stopped_ = Stop::None;
    made_ = {};
}

void ServedLink::allow(int index, TAddressBytes newIP)
{
    if (const std::optional<Served> now = describe(index, newIP); now && !allowed(index, newIP))
        allowed_.push_back(*now);
}

bool ServedLink::allowed(int index, TAddressBytes newIP) const
{
    const std::optional<Served> now = describe(index, newIP);
    return now && std::find(allowed_.cbegin(), allowed_.cend(), *now) != allowed_.cend();
}

// Sent by this PC: over loopback, or from one of its own addresses (a
// broadcast of its own comes back by the link it left by).
bool ServedLink::fromThisPC(const Arrival& arrival) const
{
    if (isLoopback(arrival.interfaceIndex))
        return true;
    return arrival.sender != 0 &&
           std::any_of(everyNetwork_.cbegin(), everyNetwork_.cend(),
                       [&](const Network& network) { return network.address == arrival.sender; });
}

// The PC's address on the served network now: the one it is known by
// where that is one of the link's there. All of 127/8 is this PC's.
TAddressBytes ServedLink::siaddrFor(TAddressBytes serverIP) const
{
    if (!answering_)
        return serverIP;
    const Network served{0, {}, served_.address, served_.prefixLength};
    const Network* network = networkOf(served_.interfaceIndex, serverIP);
    if (holds(served, wordOf(serverIP)) &&
        (hasAddress(served_.interfaceIndex, serverIP) || (network && network->loopback)))
        return serverIP;
    return bytesOf(served_.address);
}

ServedLink::Reply ServedLink::replyOn(int index, TAddressBytes newIP, TAddressBytes siaddr) const
{
    Reply reply{index, siaddr, broadcastFor(newIP)};
    bool broadcastLeaves = false;
    const std::uint32_t broadcast = wordOf(reply.destination);
    for (const Network& network : networks_) {
        if (network.interfaceIndex == index)
            broadcastLeaves =
                broadcastLeaves || directedBroadcast(network) == std::optional(broadcast);
    }
    // A /24 of no network of the link would be sent to a router or asked
    // for by ARP, and reach no box. A client without an address takes the
    // broadcast to all hosts instead, as RFC 1542 has servers send it.
    if (!broadcastLeaves)
        reply.destination = limitedBroadcast;
    // Where the link is the PC's only one, a broadcast of its own networks
    // can leave by no other, and the routes send it as they always did.
    if (broadcastLeaves && linkCount_ == 1)
        reply.interfaceIndex = 0;
    return reply;
}

std::optional<ServedLink::Reply> ServedLink::replyFor(const Arrival& arrival, TAddressBytes newIP,
                                                      TAddressBytes serverIP)
{
    // A link may come, go, or be another under the same number (a cable
    // moved to an office's switch).
    if (std::chrono::steady_clock::now() - lookedAt_ >= lookAgainAfter)
        refresh();
    const TAddressBytes siaddr = siaddrFor(serverIP);
    // A request of this PC itself is answered back to the address it came
    // from, which the routes keep on this PC: no other computer gets it. A
    // broadcast of the loopback network stays on the PC as well.
    if (fromThisPC(arrival)) {
        const TAddressBytes broadcast = broadcastFor(newIP);
        const TAddressBytes sender =
            arrival.sender != 0 ? bytesOf(arrival.sender) : TAddressBytes{127, 0, 0, 1};
        return Reply{0, siaddr, broadcast[0] == 127 ? broadcast : sender};
    }
    const int index = arrival.interfaceIndex;
    // Without its link a request can be told apart only where there is one.
    if (index == 0) {
        if (linkCount_ > 1 || !answering_)
            return std::nullopt;
        return Reply{0, siaddr, broadcastFor(newIP)};
    }
    if (!answering_ || index != served_.interfaceIndex)
        return std::nullopt;
    if (made_.index != index || made_.newIP != newIP)
        made_ = {index, newIP, replyOn(index, newIP, siaddr)};
    return made_.reply;
}

} // namespace bootp
