#pragma once

// Who holds a UDP port on this computer. Each system answers in a platform
// file of its own (portholder_*.cpp, chosen in CMakeLists.txt); the plain one
// answers that it cannot tell.

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// The program that holds a UDP port on this computer.
struct PortHolder {
    // Empty, and the process id 0, when the system does not show which
    // process it is (Linux hides another user's descriptors).
    std::string program;
    std::uint32_t processId = 0;
    // Windows' Internet Connection Sharing, which serves DHCP to the networks
    // that the PC shares its connection with.
    bool connectionSharing = false;
    // The user the socket belongs to, where the system tells (Linux does for
    // every socket): set only when that is not the user of this program.
    std::optional<std::uint32_t> otherUserId;
    // That user's name; empty when the system knows none.
    std::string otherUserName;
};

// The holder of the IPv4 UDP port, when the system can tell.
std::optional<PortHolder> udpPortHolder(int port);

} // namespace platform
