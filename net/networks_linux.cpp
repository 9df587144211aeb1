// Platform file: the PC's networks on Linux, from the interfaces' addresses
// (getifaddrs) and the routing table's routers and default routes
// (/proc/net/route).
#include "net/networks.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>

#include <bit>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

struct Routes {
    std::uint32_t gateway = 0; // the first router named, 0 when none is
    bool routed = false;
};

// What the main routing table routes through each interface, by name. The
// table gives addresses as hexadecimal in the order they are kept in, and
// names interfaces, not their labels.
std::map<std::string, Routes> routesByInterface()
{
    std::map<std::string, Routes> found;
    std::ifstream table("/proc/net/route");
    std::string line;
    std::getline(table, line); // the column names
    while (std::getline(table, line)) {
        std::istringstream columns(line);
        std::string name;
        unsigned long destination = 0, gateway = 0, flags = 0, count = 0, use = 0, metric = 0,
                      mask = 0;
        columns >> name >> std::hex >> destination >> gateway >> flags >> count >> use >> metric >>
            mask;
        if (!columns || !(flags & RTF_UP))
            continue;
        const bool viaRouter = (flags & RTF_GATEWAY) && gateway != 0;
        if (!viaRouter && (destination != 0 || mask != 0))
            continue;
        Routes& routes = found[name];
        routes.routed = true;
        if (viaRouter && routes.gateway == 0)
            routes.gateway = ntohl(static_cast<std::uint32_t>(gateway));
    }
    return found;
}

} // namespace

namespace platform {

std::vector<Network> networks()
{
    std::vector<Network> networks;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return networks;
    const std::map<std::string, Routes> routes = routesByInterface();
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        // An address's label ("eth0:1") names its interface before the colon.
        std::string name = entry->ifa_name;
        name = name.substr(0, name.find(':'));
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        const auto* mask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask);
        const auto routed = routes.find(name);
        Network network;
        network.interfaceIndex = static_cast<int>(if_nametoindex(name.c_str()));
        network.name = name;
        network.address = ntohl(address->sin_addr.s_addr);
        network.prefixLength = mask ? std::popcount(mask->sin_addr.s_addr) : 32;
        if (routed != routes.end()) {
            network.gateway = routed->second.gateway;
            network.routed = routed->second.routed;
        }
        network.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        network.pointToPoint = (entry->ifa_flags & IFF_POINTOPOINT) != 0;
        network.running = (entry->ifa_flags & IFF_UP) && (entry->ifa_flags & IFF_RUNNING);
        networks.push_back(network);
    }
    freeifaddrs(list);
    return networks;
}

} // namespace platform
