// Platform file (Linux): the port opener, the one part of BOOTP Server Tool
// that holds the right to open UDP port 67 (a file capability). The window
// runs Qt, which loads plugins, themes and input methods from places its user
// controls, so it holds no right at all; it starts this program instead.
//
// It takes nothing from its caller but the window's end of a socket pair: no
// arguments, no environment, no input. It opens UDP port 67 on all IPv4
// addresses, exclusively, sends the bound socket back (or the system's error
// number), and ends. It includes nothing of the program but the protocol.
#include "net/opener/protocol.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::uint16_t bootpServerPort = 67;

// The bound socket's descriptor, or minus the system's error number.
int openServerPort()
{
    const int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (udp < 0)
        return -errno;
    // Replies are broadcast to the box's network.
    const int on = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(bootpServerPort);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    // No SO_REUSEADDR: a port that another server holds is refused.
    if (setsockopt(udp, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
        bind(udp, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        close(udp);
        return -error;
    }
    return udp;
}

// The one answer: the error number (0 when opened), with the socket attached.
bool answer(int opened)
{
    opener::Answer error = opened < 0 ? -opened : 0;
    iovec part{&error, sizeof error};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char attached[opener::attachedSpace] = {};
    if (opened >= 0) {
        message.msg_control = attached;
        message.msg_controllen = sizeof attached;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &opened, sizeof opened);
    }
    return sendmsg(opener::windowDescriptor, &message, MSG_NOSIGNAL) == sizeof error;
}

} // namespace

int main()
{
    struct stat caller {};
    if (fstat(opener::windowDescriptor, &caller) != 0 || !S_ISSOCK(caller.st_mode))
        return 2;
    const int opened = openServerPort();
    return answer(opened) && opened >= 0 ? 0 : 1;
}
