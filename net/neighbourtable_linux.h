#pragma once

// The kernel's neighbour table (ARP) and its route to one address, as
// netlink gives them (neighbourtable_linux.cpp), and what one probe makes
// of them. Reading the messages is apart from the socket, so that tests can
// feed it raw messages.

#include "net/neighbours.h"
#include "net/netlink_linux.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace netlink {

// One IPv4 entry of the neighbour table.
struct NeighbourEntry {
    std::uint32_t address = 0;
    int interfaceIndex = 0;
    std::uint16_t state = 0; // NUD_*
    std::optional<platform::Mac> mac;
    // From NDA_CACHEINFO: since the neighbour last confirmed the MAC.
    std::optional<std::chrono::milliseconds> sinceConfirmed;
};

struct NeighbourDump {
    std::vector<NeighbourEntry> entries;
    // The kernel changed the table while it was read (NLM_F_DUMP_INTR).
    bool interrupted = false;
};

// Takes the messages of one datagram of the neighbour dump with SEQUENCE
// into DUMP; other requests' messages are passed over.
Reading readNeighbours(std::span<const std::uint8_t> datagram, std::uint32_t sequence,
                       NeighbourDump& dump);

// Where the kernel's routes send one address (RTM_GETROUTE for it).
struct RouteTo {
    std::uint8_t type = 0; // RTN_*
    int interfaceIndex = 0;
    std::uint32_t gateway = 0; // 0: on the link itself
    int error = 0;             // the kernel's errno when it has no route (ENETUNREACH)
};

// The answer to the route request with SEQUENCE in DATAGRAM: Done with
// ROUTE filled in (or its error), More when it is not there yet, Failed when
// the datagram is malformed.
Reading readRoute(std::span<const std::uint8_t> datagram, std::uint32_t sequence, RouteTo& route);

// What one probe has seen of ADDRESS on link INTERFACEINDEX, poll by poll,
// after its datagram went out.
class NeighbourWatch {
public:
    NeighbourWatch(std::uint32_t address, int interfaceIndex)
        : address_(address), interfaceIndex_(interfaceIndex)
    {
    }

    // Takes one whole dump, read after the datagram was sent; the answer
    // when the dump gives it, or, when LAST (the wait is over), always one.
    std::optional<platform::Neighbour> take(const NeighbourDump& dump, bool last);

private:
    platform::Neighbour answers(const NeighbourDump& dump,
                                std::optional<std::chrono::milliseconds> sinceConfirmed) const;

    std::uint32_t address_;
    int interfaceIndex_;
    std::vector<platform::Mac> macs_;
};

} // namespace netlink
