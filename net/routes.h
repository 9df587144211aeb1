#pragma once

// The routes the system keeps, as rows, and what they say of each link:
// whether the PC reaches other networks through it, and by which router.
// Each system reads its rows in its own platform file; the rule is here.

#include "net/networks.h"

#include <cstdint>
#include <vector>

// One hop of a route: a route with several next hops is one row for each.
struct Route {
    std::uint32_t destination = 0; // first octet highest
    int prefixLength = 0;
    // The router the hop goes through; 0 when it goes straight out of the
    // link (on-link).
    std::uint32_t gateway = 0;
    int interfaceIndex = 0;

    bool operator==(const Route&) const = default;
};

// Sets the routed and gateway of each of NETWORKS from ROUTES. A link is
// routed when a route to somewhere beyond its own networks goes out of it,
// by a router or straight out: a default route, a VPN's two halves of the
// address space, a split tunnel's networks. Routes that reach no other
// network do not count: multicast, link-local, the limited broadcast,
// loopback, those straight out of it within one of its own networks (its
// subnet, its own address, its broadcast), which some systems list for every
// link, and one host straight out of it (a /32 cable's peer). Its
// gateway is a default route's router, else the first router of a route
// that counts, else 0. Every network of a link gets the same answer.
void applyRoutes(std::vector<Network>& networks, const std::vector<Route>& routes);
