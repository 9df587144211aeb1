// Platform file (Windows): the PC's networks from IP Helper's list of
// adapters, which also names each adapter's gateways.
#include "net/networks.h"

#include <QString>

#include <winsock2.h>
// After winsock2.h, which they build on.
#include <iphlpapi.h>
#include <ws2tcpip.h>

#include <memory>

namespace platform {

namespace {

// The list, in a buffer grown until it fits; empty when the system fails.
std::unique_ptr<unsigned char[]> adapters()
{
    const ULONG flags = GAA_FLAG_INCLUDE_GATEWAYS | GAA_FLAG_SKIP_ANYCAST |
                        GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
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

std::uint32_t firstIPv4Gateway(const IP_ADAPTER_ADDRESSES& adapter)
{
    for (const IP_ADAPTER_GATEWAY_ADDRESS* gateway = adapter.FirstGatewayAddress; gateway;
         gateway = gateway->Next) {
        if (isIPv4(gateway->Address))
            return ipv4Of(gateway->Address);
    }
    return 0;
}

} // namespace

std::vector<Network> networks()
{
    std::vector<Network> networks;
    const std::unique_ptr<unsigned char[]> buffer = adapters();
    if (!buffer)
        return networks;
    for (auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.get()); adapter;
         adapter = adapter->Next) {
        const std::string name = QString::fromWCharArray(adapter->FriendlyName).toStdString();
        const std::uint32_t gateway = firstIPv4Gateway(*adapter);
        for (const IP_ADAPTER_UNICAST_ADDRESS* unicast = adapter->FirstUnicastAddress; unicast;
             unicast = unicast->Next) {
            if (!isIPv4(unicast->Address))
                continue;
            Network network;
            network.interfaceIndex = static_cast<int>(adapter->IfIndex);
            network.name = name;
            network.address = ipv4Of(unicast->Address);
            network.prefixLength = unicast->OnLinkPrefixLength;
            network.gateway = gateway;
            network.routed = gateway != 0;
            network.loopback = adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
            network.pointToPoint =
                adapter->IfType == IF_TYPE_PPP || adapter->IfType == IF_TYPE_TUNNEL;
            network.running = adapter->OperStatus == IfOperStatusUp;
            networks.push_back(network);
        }
    }
    return networks;
}

} // namespace platform
