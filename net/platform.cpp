#include "platform.h"

#if defined(__linux__)
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#endif

namespace platform {

#if defined(__linux__)

namespace {

// The inode of the socket bound to the port, from the kernel's table of UDP
// sockets ("sl local_address rem_address st ... inode").
std::optional<std::string> udpSocketInode(int port)
{
    std::ifstream table("/proc/net/udp");
    std::string line;
    std::getline(table, line); // column titles
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
            timeout >> inode;
        const std::size_t colon = local.find(':');
        int localPort = -1;
        if (colon != std::string::npos)
            std::from_chars(local.data() + colon + 1, local.data() + local.size(), localPort, 16);
        if (localPort == port && !inode.empty() && inode != "0")
            return inode;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> udpPortHolder(int port)
{
    const std::optional<std::string> inode = udpSocketInode(port);
    if (!inode)
        return std::nullopt;

    const std::string socketLink = "socket:[" + *inode + "]";
    std::error_code error;
    for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
        const std::string pid = process.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // Processes of other users cannot be looked into; they are skipped.
        std::error_code unreadable;
        for (const auto& fd :
             std::filesystem::directory_iterator(process.path() / "fd", unreadable)) {
            std::error_code gone;
            if (std::filesystem::read_symlink(fd.path(), gone).string() != socketLink)
                continue;
            std::string name;
            std::getline(std::ifstream(process.path() / "comm"), name);
            return name + " (process " + pid + ")";
        }
    }
    return std::nullopt;
}

std::string privilegedPortAdvice(const std::string& executable)
{
    return "run it as administrator (root), or give it that right once with: "
           "sudo setcap cap_net_bind_service=+ep '" +
           executable + "'";
}

#else

std::optional<std::string> udpPortHolder(int)
{
    return std::nullopt;
}

std::string privilegedPortAdvice(const std::string&)
{
#if defined(_WIN32)
    // Windows needs no rights for the port itself; a refusal means another
    // program holds it exclusively or a policy forbids it.
    return "stop any other DHCP or BOOTP server on this computer, or run it as administrator";
#else
    return "run it as administrator";
#endif
}

#endif

} // namespace platform
