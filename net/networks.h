#pragma once

// The PC's IPv4 networks, as the system lists them. Each system answers in
// a platform file of its own (networks_*.cpp, chosen in CMakeLists.txt); the
// plain one asks Qt, which knows no routers.

#include <cstdint>
#include <string>
#include <vector>

// One IPv4 address of a link that is up, with its network. A link with
// several addresses is listed once for each.
struct Network {
    // The system's number for the link, as a datagram's arrival names it.
    int interfaceIndex = 0;
    // What the operator knows the link by: "eth1", "Ethernet 2", "Wi-Fi".
    std::string name;
    std::uint32_t address = 0; // first octet highest
    int prefixLength = 0;
    // A router of this PC's routes on the link (a default gateway, say);
    // 0 when the link has none, or none that the routes name.
    std::uint32_t gateway = 0;
    bool loopback = false;
    // The PC reaches other networks through the link: by a router, or by a
    // default route straight out of it (a VPN's, say).
    bool routed = false;
    // The link joins two ends only (a VPN's tunnel, PPP): no box is there.
    bool pointToPoint = false;

    bool operator==(const Network&) const = default;
};

namespace platform {

// The IPv4 networks of the links that are up, loopback among them, in the
// order the system lists its interfaces.
std::vector<Network> networksUp();

} // namespace platform
