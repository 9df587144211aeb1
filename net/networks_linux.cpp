// Platform file: the PC's networks on Linux, from the interfaces' addresses
// (getifaddrs) and the routes of every table the policy rules look up
// (netlink_linux.cpp).
#include "net/netlink_linux.h"
#include "net/networks.h"
#include "net/routes.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <bit>
#include <optional>
#include <string>

namespace platform {

std::optional<std::vector<Network>> networks()
{
    std::vector<Network> networks;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return std::nullopt;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        // An address's label ("eth0:1") names its interface before the colon.
        std::string name = entry->ifa_name;
        name = name.substr(0, name.find(':'));
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        const auto* mask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask);
        Network network;
        network.interfaceIndex = static_cast<int>(if_nametoindex(name.c_str()));
        network.name = name;
        network.address = ntohl(address->sin_addr.s_addr);
        network.prefixLength = mask ? std::popcount(mask->sin_addr.s_addr) : 32;
        network.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        network.pointToPoint = (entry->ifa_flags & IFF_POINTOPOINT) != 0;
        network.running = (entry->ifa_flags & IFF_UP) && (entry->ifa_flags & IFF_RUNNING);
        networks.push_back(network);
    }
    freeifaddrs(list);
    if (const auto routes = netlink::routes()) {
        applyRoutes(networks, *routes);
    } else {
        // Tables that could not be read say nothing of where a router is:
        // every link counts as routed, so the operator is asked, never told
        // that a link has none.
        for (Network& network : networks) {
            network.routed = true;
            network.routesKnown = false;
        }
    }
    return networks;
}

} // namespace platform
