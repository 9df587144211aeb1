#pragma once

// Platform file: the one place that asks the operating system beneath Qt
// directly. Every function has a plain answer on systems it does not know.

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// The program that holds a UDP port on this computer.
struct PortHolder {
    std::string program;
    std::uint32_t processId = 0;
    // Windows' Internet Connection Sharing, which serves DHCP to the networks
    // that the PC shares its connection with.
    bool connectionSharing = false;
};

// The holder of the IPv4 UDP port, when the system can tell.
std::optional<PortHolder> udpPortHolder(int port);

} // namespace platform
