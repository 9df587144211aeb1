#pragma once

// Who answers for an IPv4 address on one of the PC's links, with no
// privilege: each system asks in a platform file of its own
// (neighbours_*.cpp, chosen in CMakeLists.txt); the plain one cannot ask.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

using Mac = std::array<std::uint8_t, 6>;

// Who answers for an IPv4 address on one of the PC's links, as the PC's
// neighbour table (ARP) knows it after asking.
struct Neighbour {
    enum class State { Answers, NoAnswer, CannotAsk };
    State state = State::CannotAsk;
    // Answers: who; two or more where the table's entry changed its MAC
    // while the probe watched it, in the order seen, the latest last.
    std::vector<Mac> macs;
    // Answers: how long before the answer the neighbour last confirmed the
    // MAC, where the system says. An entry that the table kept from before
    // and that the probe could not have confirmed again (Linux asks a stale
    // entry again only 5 s on) has the age it had.
    std::optional<std::chrono::milliseconds> sinceConfirmed;
    // Answers: other addresses that one of those MACs holds in the table on
    // the same link. A router's proxy ARP answers for every address with its
    // own MAC: its address is then among these.
    std::vector<std::uint32_t> alsoAt;
    // The link asked (the one the routes chose, where 0 was asked); 0 when
    // none was.
    int interfaceIndex = 0;
    // CannotAsk: why, in the system's words; NoAnswer: what the table said.
    std::string reason;
};

// Asks the link INTERFACEINDEX (0: where the routes send it) who holds ADDRESS
// (first octet highest), waiting at most WAIT; blocks: call it off the
// window's thread. Sends nothing but one empty UDP datagram from an
// ephemeral port to ADDRESS's discard port (9), which makes the system ask.
Neighbour askNeighbour(std::uint32_t address, int interfaceIndex, std::chrono::milliseconds wait);

} // namespace platform
