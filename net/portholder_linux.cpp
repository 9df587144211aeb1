// Platform file (Linux): the holder of a port, from /proc. The kernel's
// table of sockets tells each one's user; which process holds it shows only
// in the descriptors of processes this program may look into.
#include "net/portholder.h"

#include <pwd.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace platform {

namespace {

struct UdpSocket {
    std::string inode;
    std::optional<std::uint32_t> userId;
};

// The socket bound to the port, from the kernel's table of UDP sockets
// ("sl local_address rem_address st ... uid timeout inode").
std::optional<UdpSocket> udpSocket(int port)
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
        if (localPort != port || inode.empty() || inode == "0")
            continue;
        UdpSocket socket{inode, std::nullopt};
        std::uint32_t owner = 0;
        if (std::from_chars(uid.data(), uid.data() + uid.size(), owner).ec == std::errc())
            socket.userId = owner;
        return socket;
    }
    return std::nullopt;
}

std::string userName(std::uint32_t userId)
{
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(userId, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return {};
    return found->pw_name;
}

// The name the program was started by, in full; the kernel's own name for
// the process ("comm") is cut to 15 characters.
std::string programName(const std::filesystem::path& process)
{
    std::string started;
    std::getline(std::ifstream(process / "cmdline"), started, '\0');
    if (!started.empty())
        return std::filesystem::path(started).filename().string();
    std::string comm;
    std::getline(std::ifstream(process / "comm"), comm);
    return comm;
}

// Where a link of /proc leads; empty where it cannot be read.
std::string seenAs(const std::filesystem::path& link)
{
    std::error_code error;
    return std::filesystem::read_symlink(link, error).string();
}

bool holdsSocket(const std::filesystem::path& process, const std::string& socketLink)
{
    // Processes of other users cannot be looked into, and a process may end
    // while it is looked at; either is skipped.
    std::error_code error;
    std::filesystem::directory_iterator fd(process / "fd", error);
    for (; !error && fd != std::filesystem::directory_iterator(); fd.increment(error)) {
        std::error_code gone;
        if (std::filesystem::read_symlink(fd->path(), gone).string() == socketLink)
            return true;
    }
    return false;
}

} // namespace

std::optional<PortHolder> udpPortHolder(int port)
{
    const std::optional<UdpSocket> socket = udpSocket(port);
    if (!socket)
        return std::nullopt;

    PortHolder holder;
    if (socket->userId && *socket->userId != geteuid()) {
        holder.otherUserId = socket->userId;
        holder.otherUserName = userName(*socket->userId);
    }
    // A /proc of another PID namespace numbers processes as the operator
    // never sees them; only the user is told then.
    if (seenAs("/proc/self") == std::to_string(getpid())) {
        const std::string ownNetwork = seenAs("/proc/self/ns/net");
        const std::string socketLink = "socket:[" + socket->inode + "]";
        std::error_code error;
        std::filesystem::directory_iterator process("/proc", error);
        for (; !error && process != std::filesystem::directory_iterator();
             process.increment(error)) {
            const std::string pid = process->path().filename().string();
            // A process of another network namespace holds another port 67.
            if (pid.find_first_not_of("0123456789") != std::string::npos ||
                seenAs(process->path() / "ns" / "net") != ownNetwork ||
                !holdsSocket(process->path(), socketLink))
                continue;
            holder.program = programName(process->path());
            std::from_chars(pid.data(), pid.data() + pid.size(), holder.processId);
            return holder;
        }
    }
    // Not ours to look into: only the user is known.
    if (holder.otherUserId)
        return holder;
    return std::nullopt;
}

} // namespace platform
