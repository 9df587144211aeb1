// Platform file: who answers for an address on Linux, with no privilege. An
// empty UDP datagram to it makes the kernel resolve it (ARP); netlink dumps
// of the neighbour table (RTM_GETNEIGH), which every user may read, then say
// what the link answered.
#include "net/neighbours.h"
#include "net/neighbourtable_linux.h"
#include "net/netlinkbytes_linux.h"

#include <arpa/inet.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// Owns a socket and closes it on every way out. A copy would close the same number twice, perhaps
// after another thread got it for a new socket, so copying is forbidden.
struct Descriptor {
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd;
};

std::string addressText(std::uint32_t address)
{
    // Addresses travel through this code with the first octet highest; the kernel's structures
    // want network order, hence htonl() wherever one is handed over.
    in_addr raw{htonl(address)};
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &raw, text, sizeof text);
    return text;
}

// A netlink request: its header, its body, then attributes of four bytes.
template <typename Body> struct Request {
    nlmsghdr header{};
    Body body{};
    struct Attribute {
        rtattr header;
        std::uint32_t value;
    } attributes[2]{};

    // COUNT is the slot, 0 or 1, and slots must be filled in order, since the length is set to end
    // just after this one. With a 16-byte header and a 12-byte body, one attribute makes 36 bytes
    // and two make 44; an unfilled slot is not sent.
    void add(int count, unsigned short type, std::uint32_t value)
    {
        attributes[count] = {{RTA_LENGTH(sizeof value), type}, value};
        header.nlmsg_len = static_cast<std::uint32_t>(offsetof(Request, attributes) +
                                                      (count + 1) * sizeof(Attribute));
    }
};

bool send(const Descriptor& netlink, const void* request, std::size_t length)
{
    // A port id of zero, left by the initialiser, addresses the kernel itself.
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    return ::sendto(netlink.fd, request, length, 0, reinterpret_cast<sockaddr*>(&kernel),
                    sizeof kernel) == static_cast<ssize_t>(length);
}

std::optional<netlink::RouteTo> routeTo(const Descriptor& netlink, std::uint32_t address,
                                        int interfaceIndex)
{
    Request<rtmsg> request;
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    // The route takes sequence 1 and the dumps count from 2, so the readers can tell on this
    // shared socket which request a reply belongs to.
    request.header.nlmsg_seq = 1;
    request.body.rtm_family = AF_INET;
    // All 32 bits count: the route to this one address, not to a network.
    request.body.rtm_dst_len = 32;
    request.add(0, RTA_DST, htonl(address));
    // Without the attribute the kernel picks the link itself; an index of 0 must not be sent as if
    // it named one.
    if (interfaceIndex != 0)
        request.add(1, RTA_OIF, static_cast<std::uint32_t>(interfaceIndex));
    netlink::RouteTo route;
    if (!send(netlink, &request, request.header.nlmsg_len) ||
        netlink::receive(netlink.fd, [&](std::span<const std::uint8_t> datagram) {
            return netlink::readRoute(datagram, 1, route);
        }) != netlink::Reading::Done)
        return std::nullopt;
    return route;
}

// Reads the table once; nullopt when the request could not be sent or its replies did not come to
// a proper end. A dump that the table's changes disturbed still comes back, marked as interrupted,
// for the caller to judge.
std::optional<netlink::NeighbourDump> neighbours(const Descriptor& netlink, int interfaceIndex,
                                                 std::uint32_t sequence)
{
    Request<ndmsg> request;
    request.header.nlmsg_type = RTM_GETNEIGH;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = sequence;
    request.body.ndm_family = AF_INET;
    // The kernel dumps the link's entries alone.
    request.add(0, NDA_IFINDEX, static_cast<std::uint32_t>(interfaceIndex));
    netlink::NeighbourDump dump;
    if (!send(netlink, &request, request.header.nlmsg_len) ||
        netlink::receive(netlink.fd, [&](std::span<const std::uint8_t> datagram) {
            return netlink::readNeighbours(datagram, sequence, dump);
        }) != netlink::Reading::Done)
        return std::nullopt;
    return dump;
}

// Sends the empty datagram out of the link, which makes the kernel ask it;
// 0, or the errno that refused it.
int sendProbe(std::uint32_t address, int interfaceIndex)
{
    const Descriptor udp(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (udp.fd < 0)
        return errno;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9); // discard
    to.sin_addr.s_addr = htonl(address);
    // IP_PKTINFO names the link for this datagram; SO_BINDTODEVICE would
    // need CAP_NET_RAW.
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr message{};
    message.msg_name = &to;
    message.msg_namelen = sizeof to;
    message.msg_control = control;
    // CMSG_FIRSTHDR() looks at this length and gives null when it is too small for a header, so it
    // is set before the call.
    message.msg_controllen = sizeof control;
    cmsghdr* const header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = IPPROTO_IP;
    header->cmsg_type = IP_PKTINFO;
    header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    // The source address stays zero, which leaves its choice to the kernel.
    in_pktinfo info{};
    info.ipi_ifindex = interfaceIndex;
    // Copied bytewise, as CMSG_DATA() promises no alignment for an in_pktinfo.
    std::memcpy(CMSG_DATA(header), &info, sizeof info);
    // A signal that interrupts the call is no refusal, so the send is tried again; any other error
    // goes back to the caller.
    while (::sendmsg(udp.fd, &message, MSG_DONTWAIT) < 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

Neighbour cannotAsk(std::string reason, int interfaceIndex = 0)
{
    Neighbour neighbour;
    neighbour.reason = std::move(reason);
    neighbour.interfaceIndex = interfaceIndex;
    return neighbour;
}

} // namespace

Neighbour askNeighbour(std::uint32_t address, int interfaceIndex, std::chrono::milliseconds wait)
{
    // Taken before the route is read, so that this time counts towards WAIT too.
    const Clock::time_point end = Clock::now() + wait;
    const Descriptor netlink(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    // An answer that stops coming ends the wait.
    const timeval timeout{1, 0};
    if (netlink.fd < 0 ||
        ::setsockopt(netlink.fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0)
        return cannotAsk(std::string("no netlink socket: ") + std::strerror(errno));

    const auto route = routeTo(netlink, address, interfaceIndex);
    if (!route)
        return cannotAsk("the kernel's routes could not be read");
    const std::string who = addressText(address);
    // The kernel's own refusal, such as an unreachable network, comes in this field; it is checked
    // first because type and gateway mean nothing then.
    if (route->error != 0)
        return cannotAsk("no route to " + who + ": " + std::strerror(route->error));
    if (route->type == RTN_LOCAL)
        return cannotAsk(who + " is this PC's own address", route->interfaceIndex);
    if (route->type != RTN_UNICAST)
        return cannotAsk(who + " is a broadcast, multicast or blocked address (route type " +
                             std::to_string(route->type) + ")",
                         route->interfaceIndex);
    // Behind a router, ARP would only find the router's MAC and say nothing about ADDRESS, so no
    // datagram is sent.
    if (route->gateway != 0)
        return cannotAsk(who + " is on no link of this PC: the routes send it to the router " +
                             addressText(route->gateway),
                         route->interfaceIndex);

    // From here on the link is the one the route named, also where the caller passed 0.
    if (const int refused = sendProbe(address, route->interfaceIndex))
        return cannotAsk("the datagram that makes the kernel ask was refused: " +
                             std::string(std::strerror(refused)),
                         route->interfaceIndex);

    // One watch lives across all reads, so that it can compare them and notice an entry whose MAC
    // changes.
    netlink::NeighbourWatch watch(address, route->interfaceIndex);
    auto pause = std::chrono::milliseconds(2);
    for (std::uint32_t sequence = 2;; ++sequence) {
        // Settled before the dump, so that the last read begins at or after the deadline and an
        // entry that came during the final sleep is still seen.
        const bool last = Clock::now() >= end;
        const auto dump = neighbours(netlink, route->interfaceIndex, sequence);
        if (!dump)
            return cannotAsk("the kernel's neighbour table could not be read",
                             route->interfaceIndex);
        // A table that changed while read may lack the entry: the next read tells.
        if (!dump->interrupted || last) {
            // On the last round even an interrupted table is taken, since no later read will come
            // to correct it.
            if (auto answer = watch.take(*dump, last))
                return *answer;
        }
        // Never sleeps past the deadline; once that has passed the difference is negative and the
        // sleep returns at once.
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, end - Clock::now()));
        // The pauses run 2, 4, 8, 16, then 25 ms: a quick neighbour is found within a few
        // milliseconds, and a silent one does not cost a dump every 2 ms.
        pause = std::min(pause * 2, std::chrono::milliseconds(25));
    }
}

} // namespace platform
