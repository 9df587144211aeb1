#pragma once

// The kernel's routing tables and policy rules, as netlink dumps give them
// (netlink_linux.cpp). Reading a dump's messages is apart from the socket,
// so that tests can feed it raw messages.

#include "net/routes.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace netlink {

// What the messages of a rule dump and a route dump have said so far.
struct Dump {
    struct Hop {
        std::uint32_t table = 0;
        Route route; // interfaceIndex 0: the message names no link
    };
    // Each hop of every IPv4 unicast route, in whatever table it is kept.
    std::vector<Hop> hops;
    // The tables that the policy rules look up.
    std::vector<std::uint32_t> ruleTables;
    // A rule looks up the table of whichever VRF a packet is in (l3mdev).
    bool vrfTables = false;
    // The kernel changed the tables while they were read (NLM_F_DUMP_INTR).
    bool interrupted = false;
};

enum class Reading {
    More,   // the dump goes on in the next datagram
    Done,   // NLMSG_DONE
    Failed, // NLMSG_ERROR, a dump the kernel ended with an error, or a malformed message
};

// Takes the messages of one datagram of the dump with SEQUENCE into DUMP;
// other requests' messages are passed over.
Reading read(std::span<const std::uint8_t> datagram, std::uint32_t sequence, Dump& dump);

// The hops of the routes in the tables some rule looks up; nothing when one
// of them names no link (a route by a nexthop object, without the kernel's
// compatible form).
std::optional<std::vector<Route>> selectedRoutes(const Dump& dump);

// Every hop that the policy rules can choose, from the kernel; nothing when
// it could not be read whole.
std::optional<std::vector<Route>> routes();

} // namespace netlink
