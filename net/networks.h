#pragma once

// The PC's IPv4 networks, as the system lists them. Each system answers in
// a platform file of its own (networks_*.cpp, chosen in CMakeLists.txt); the
// plain one asks Qt, which knows no routers.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One IPv4 address of a link, with its network. A link with several
// addresses is listed once for each.
struct Network {
    // The interface index: the system's number for the network interface
    // (if_nametoindex() on Linux, IfIndex on Windows), as a datagram's
    // arrival names it.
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
    // route straight out of it (a VPN's default route, its split tunnel's);
    // the rule is applyRoutes() in routes.h.
    bool routed = false;
    // The link joins two ends only (a VPN's tunnel, PPP): no box is there.
    bool pointToPoint = false;
    // The link is up and has its carrier: a cable that is out, or a link
    // switched off, keeps its addresses but carries nothing.
    bool running = true;
    // The system's routes could be read; where not, routed is true, so that
    // the operator is asked, never told that a link has no router.
    bool routesKnown = true;

    bool operator==(const Network&) const = default;
};

// Whether a box can be on the link of NETWORK: the PC reaches no other
// network through it, and it is a link to devices, not a tunnel's end. A
// /31 or /32 is a direct cable like any other.
inline bool boxCanBeOn(const Network& network)
{
    return !network.loopback && !network.routed && !network.pointToPoint;
}

namespace platform {

// The IPv4 networks of the PC's links, loopback among them, running or not,
// in the order the system lists its interfaces; none when the system could
// not say (short of files, say).
std::optional<std::vector<Network>> networks();

} // namespace platform
