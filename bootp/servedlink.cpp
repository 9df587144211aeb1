#include "bootp/servedlink.h"

#include "bootp/responder.h"

#include <algorithm>

namespace bootp {

std::uint32_t wordOf(TAddressBytes address)
{
    return std::uint32_t{address[0]} << 24 | std::uint32_t{address[1]} << 16 |
           std::uint32_t{address[2]} << 8 | address[3];
}

TAddressBytes bytesOf(std::uint32_t word)
{
    return {static_cast<std::uint8_t>(word >> 24), static_cast<std::uint8_t>(word >> 16),
            static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word)};
}

namespace {

std::uint32_t maskOf(const Network& network)
{
    const int prefix = std::clamp(network.prefixLength, 0, 32);
    return prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
}

// The address that reaches every host of the network as a link-layer
// broadcast; none for a network too small to have one.
std::optional<std::uint32_t> directedBroadcast(const Network& network)
{
    if (network.prefixLength > 30)
        return std::nullopt;
    return network.address | ~maskOf(network);
}

} // namespace

bool holds(const Network& network, std::uint32_t address)
{
    return (network.address & maskOf(network)) == (address & maskOf(network));
}

std::string addressWithPrefix(const Network& network)
{
    return TranslateToStringAdress(bytesOf(network.address)) + '/' +
           std::to_string(network.prefixLength);
}

std::string rangeOf(const Network& network)
{
    return TranslateToStringAdress(bytesOf(network.address & maskOf(network))) + '/' +
           std::to_string(network.prefixLength);
}

ServedLink::ServedLink(LookUp lookUp) : lookUp_(std::move(lookUp))
{
    refresh();
}

void ServedLink::refresh()
{
    networks_ = lookUp_ ? lookUp_() : std::vector<Network>{};
    std::erase_if(networks_, [](const Network& network) { return !network.running; });
    lookedAt_ = std::chrono::steady_clock::now();
    std::set<int> links;
    for (const Network& network : networks_) {
        if (!network.loopback)
            links.insert(network.interfaceIndex);
    }
    linkCount_ = static_cast<int>(links.size());
    made_ = {};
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

void ServedLink::serve(int index)
{
    served_ = index;
    made_ = {};
}

// A link that came up since holds the handed-out address now: it is the
// box's, unless it has a router that the operator has not allowed.
void ServedLink::followNewIP(TAddressBytes newIP, TAddressBytes serverIP)
{
    const int link = linkFor(newIP, serverIP);
    if (link == 0 || link == served_)
        return;
    const Network* network = networkOf(link, newIP);
    if (network && holds(*network, wordOf(newIP)) && (!routed(link) || allowed(link)))
        serve(link);
}

ServedLink::Reply ServedLink::replyOn(int index, TAddressBytes newIP, TAddressBytes serverIP) const
{
    Reply reply{index, serverIP, broadcastFor(newIP)};
    bool serverOnLink = false;
    bool broadcastLeaves = false;
    const std::uint32_t broadcast = wordOf(reply.destination);
    for (const Network& network : networks_) {
        if (network.interfaceIndex != index)
            continue;
        serverOnLink = serverOnLink || holds(network, wordOf(serverIP));
        // Everything to loopback stays on this PC, a /24 broadcast too.
        broadcastLeaves = broadcastLeaves || network.loopback ||
                          directedBroadcast(network) == std::optional(broadcast);
    }
    if (!serverOnLink) {
        if (const Network* network = networkOf(index, newIP))
            reply.siaddr = bytesOf(network->address);
    }
    // A /24 of no network of the link would be sent to a router or asked
    // for by ARP, and reach no box. A client without an address takes the
    // broadcast to all hosts instead, as RFC 1542 has servers send it.
    if (!broadcastLeaves)
        reply.destination = limitedBroadcast;
    // Where the link is the PC's only one, a broadcast of its own networks
    // can leave by no other, and the routes send it as they always did: a
    // send that names its link costs a tenth more.
    if (broadcastLeaves && linkCount_ == 1 && !isLoopback(index))
        reply.interfaceIndex = 0;
    return reply;
}

std::optional<ServedLink::Reply> ServedLink::replyFor(const Arrival& arrival, TAddressBytes newIP,
                                                      TAddressBytes serverIP)
{
    const int index = arrival.interfaceIndex;
    // Without its link a request can be told apart only where there is one.
    if (index == 0) {
        if (linkCount_ > 1)
            return std::nullopt;
        return Reply{0, serverIP, broadcastFor(newIP)};
    }
    // A link may come, go, or be another under the same number (a cable
    // moved to an office's switch).
    if (std::chrono::steady_clock::now() - lookedAt_ >= lookAgainAfter) {
        refresh();
        followNewIP(newIP, serverIP);
    }
    // A request of this PC itself is answered back to it, and goes nowhere
    // else.
    if (index != served_ && isLoopback(index))
        return Reply{index, serverIP, broadcastFor(newIP)};
    if (index != served_ || (routed(index) && !allowed(index)))
        return std::nullopt;
    if (made_.index != index || made_.newIP != newIP || made_.serverIP != serverIP)
        made_ = {index, newIP, serverIP, replyOn(index, newIP, serverIP)};
    return made_.reply;
}

} // namespace bootp
