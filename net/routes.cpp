#include "net/routes.h"

#include <algorithm>
#include <map>

namespace {

std::uint32_t maskOf(int prefixLength)
{
    return prefixLength <= 0 ? 0 : ~std::uint32_t{0} << (32 - std::min(prefixLength, 32));
}

// Whether the route's destination lies wholly within NETWORK/PREFIXLENGTH.
bool within(const Route& route, std::uint32_t network, int prefixLength)
{
    const std::uint32_t mask = maskOf(prefixLength);
    return route.prefixLength >= prefixLength && (route.destination & mask) == (network & mask);
}

// Destinations that are no network beyond the PC's links.
bool reachesNoOtherNetwork(const Route& route)
{
    return within(route, 0xe0000000, 4)      // multicast, 224.0.0.0/4
           || within(route, 0xa9fe0000, 16)  // link-local, 169.254.0.0/16
           || within(route, 0x7f000000, 8)   // loopback, 127.0.0.0/8
           || within(route, 0xffffffff, 32); // the limited broadcast
}

bool counts(const Route& route, const std::vector<Network>& networks)
{
    // A host straight out of the link is a neighbour there: the peer of a
    // /32 or point-to-point cable.
    if (reachesNoOtherNetwork(route) || (route.prefixLength == 32 && route.gateway == 0))
        return false;
    // A router reached that way, even for a part of the link's own network,
    // is a router there.
    if (route.gateway != 0)
        return true;
    return std::none_of(networks.begin(), networks.end(), [&](const Network& network) {
        return network.interfaceIndex == route.interfaceIndex &&
               within(route, network.address, network.prefixLength);
    });
}

bool isDefault(const Route& route)
{
    return route.prefixLength == 0;
}

} // namespace

void applyRoutes(std::vector<Network>& networks, const std::vector<Route>& routes)
{
    struct Link {
        bool routed = false;
        std::uint32_t gateway = 0;
        bool byDefaultRoute = false;
    };
    std::map<int, Link> links; // by interface index
    for (const Route& route : routes) {
        if (!counts(route, networks))
            continue;
        Link& link = links[route.interfaceIndex];
        link.routed = true;
        if (route.gateway == 0 || link.byDefaultRoute)
            continue;
        if (isDefault(route)) {
            link.gateway = route.gateway;
            link.byDefaultRoute = true;
        } else if (link.gateway == 0) {
            link.gateway = route.gateway;
        }
    }
    for (Network& network : networks) {
        const Link& link = links[network.interfaceIndex];
        network.routed = link.routed;
        network.gateway = link.gateway;
    }
}
