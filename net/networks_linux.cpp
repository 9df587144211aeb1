// Platform file: the PC's networks on Linux, from the interfaces' addresses
// (getifaddrs) and the routing table's gateways (/proc/net/route).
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

// The first router of each interface's routes, by interface name. The
// table gives addresses as hexadecimal in the order they are kept in, and
// the names of interfaces, not their labels.
std::map<std::string, std::uint32_t> gateways()
{
    std::map<std::string, std::uint32_t> found;
    std::ifstream table("/proc/net/route");
    std::string line;
    std::getline(table, line); // the column names
    while (std::getline(table, line)) {
        std::istringstream columns(line);
        std::string name;
        unsigned long destination = 0, gateway = 0, flags = 0;
        columns >> name >> std::hex >> destination >> gateway >> flags;
        if (!columns || !(flags & RTF_UP) || !(flags & RTF_GATEWAY) || gateway == 0)
            continue;
        found.try_emplace(name, ntohl(static_cast<std::uint32_t>(gateway)));
    }
    return found;
}

} // namespace

namespace platform {

std::vector<Network> networksUp()
{
    std::vector<Network> networks;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return networks;
    const std::map<std::string, std::uint32_t> routers = gateways();
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET ||
            !(entry->ifa_flags & IFF_UP))
            continue;
        // An address's label ("eth0:1") names its interface before the colon.
        std::string name = entry->ifa_name;
        name = name.substr(0, name.find(':'));
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        const auto* mask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask);
        const auto router = routers.find(name);
        networks.push_back(
            {static_cast<int>(if_nametoindex(name.c_str())), name, ntohl(address->sin_addr.s_addr),
             mask ? std::popcount(mask->sin_addr.s_addr) : 32,
             router == routers.end() ? 0 : router->second, (entry->ifa_flags & IFF_LOOPBACK) != 0});
    }
    freeifaddrs(list);
    return networks;
}

} // namespace platform
