// Platform file (Windows): the PC's networks from IP Helper's list of
// adapters, and their routes from its IP forward table: one table, whose
// rows are the system's routes however they came (DHCP, a VPN, by hand).
#include "net/networks.h"
#include "net/routes.h"

#include <QString>

#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h and ws2tcpip.h, which they build on.
#include <iphlpapi.h>
#include <netioapi.h>

#include <memory>
#include <optional>
#include <set>

namespace platform {

namespace {

// The list, in a buffer grown until it fits; empty when the system fails.
std::unique_ptr<unsigned char[]> adapters()
{
    const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    // Large enough for a PC's few adapters, as Microsoft suggests.
    ULONG size = 15000;
    for (;;) {
        auto buffer = std::make_unique<unsigned char[]>(size);
        const ULONG result = GetAdaptersAddresses(
            AF_INET, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.get()), &size);
        if (result == ERROR_SUCCESS)
            return buffer;
        if (result != ERROR_BUFFER_OVERFLOW)
            return nullptr;
    }
}

std::uint32_t ipv4Of(const SOCKET_ADDRESS& address)
{
    return ntohl(reinterpret_cast<const sockaddr_in*>(address.lpSockaddr)->sin_addr.s_addr);
}

bool isIPv4(const SOCKET_ADDRESS& address)
{
    return address.lpSockaddr && address.lpSockaddr->sa_family == AF_INET;
}

// Each row of the IPv4 forward table; nothing when the system cannot give
// it. A row's next hop 0.0.0.0 is on-link, a default route included.
std::optional<std::vector<Route>> forwardTable()
{
    MIB_IPFORWARD_TABLE2* table = nullptr;
    if (GetIpForwardTable2(AF_INET, &table) != NO_ERROR || !table)
        return std::nullopt;
    std::vector<Route> routes;
    routes.reserve(table->NumEntries);
    for (ULONG i = 0; i < table->NumEntries; ++i) {
        const MIB_IPFORWARD_ROW2& row = table->Table[i];
        if (row.DestinationPrefix.Prefix.si_family != AF_INET)
            continue;
        Route route;
        route.destination = ntohl(row.DestinationPrefix.Prefix.Ipv4.sin_addr.s_addr);
        route.prefixLength = row.DestinationPrefix.PrefixLength;
        if (row.NextHop.si_family == AF_INET)
            route.gateway = ntohl(row.NextHop.Ipv4.sin_addr.s_addr);
        route.interfaceIndex = static_cast<int>(row.InterfaceIndex);
        routes.push_back(route);
    }
    FreeMibTable(table);
    return routes;
}

// The interfaces whose media the system sees disconnected (a cable out).
// An adapter's status stays up then under Wine, which says it only here.
std::set<NET_IFINDEX> disconnected()
{
    std::set<NET_IFINDEX> indexes;
    MIB_IF_TABLE2* table = nullptr;
    if (GetIfTable2(&table) != NO_ERROR || !table)
        return indexes;
    for (ULONG i = 0; i < table->NumEntries; ++i) {
        if (table->Table[i].MediaConnectState == MediaConnectStateDisconnected)
            indexes.insert(table->Table[i].InterfaceIndex);
    }
    FreeMibTable(table);
    return indexes;
}

} // namespace

std::optional<std::vector<Network>> networks()
{
    std::vector<Network> networks;
    const std::unique_ptr<unsigned char[]> buffer = adapters();
    if (!buffer)
        return std::nullopt;
    const std::set<NET_IFINDEX> cableOut = disconnected();
    for (auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.get()); adapter;
         adapter = adapter->Next) {
        const std::string name = QString::fromWCharArray(adapter->FriendlyName).toStdString();
        for (const IP_ADAPTER_UNICAST_ADDRESS* unicast = adapter->FirstUnicastAddress; unicast;
             unicast = unicast->Next) {
            if (!isIPv4(unicast->Address))
                continue;
            Network network;
            network.interfaceIndex = static_cast<int>(adapter->IfIndex);
            network.name = name;
            network.address = ipv4Of(unicast->Address);
            network.prefixLength = unicast->OnLinkPrefixLength;
            network.loopback = adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
            network.pointToPoint =
                adapter->IfType == IF_TYPE_PPP || adapter->IfType == IF_TYPE_TUNNEL;
            network.running =
                adapter->OperStatus == IfOperStatusUp && !cableOut.contains(adapter->IfIndex);
            networks.push_back(network);
        }
    }
    if (const auto routes = forwardTable()) {
        applyRoutes(networks, *routes);
    } else {
        // A table that could not be read says nothing of where a router is:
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
