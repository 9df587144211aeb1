// Platform file: the kernel's routing tables and policy rules on Linux, read
// with NETLINK_ROUTE dumps of every table (RT_TABLE_UNSPEC) and of the rules.
#include "net/netlink_linux.h"

#include "net/netlinkbytes_linux.h"

#include <arpa/inet.h>
#include <linux/fib_rules.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace netlink {

namespace {

std::optional<std::uint32_t> u32Of(Bytes value)
{
    return value.size() == sizeof(std::uint32_t) ? take<std::uint32_t>(value, 0) : std::nullopt;
}

std::optional<std::uint32_t> ipv4Of(Bytes value)
{
    const auto address = u32Of(value);
    return address ? std::optional(ntohl(*address)) : std::nullopt;
}

// A router named by RTA_GATEWAY, or by RTA_VIA when it is an IPv4 one.
void takeGateway(unsigned short type, Bytes value, Route& route)
{
    if (type == RTA_GATEWAY) {
        route.gateway = ipv4Of(value).value_or(0);
    } else if (type == RTA_VIA) {
        // An rtvia: the address family, then the address.
        const auto family = take<__kernel_sa_family_t>(value, 0);
        if (family == AF_INET)
            route.gateway = ipv4Of(value.subspan(sizeof *family)).value_or(0);
    }
}

// Each hop of RTA_MULTIPATH: an rtnexthop with the hop's own attributes.
bool readHops(Bytes multipath, std::uint32_t table, const Route& route, Dump& dump)
{
    std::size_t at = 0;
    while (at < multipath.size()) {
        const auto hop = take<rtnexthop>(multipath, at);
        if (!hop || hop->rtnh_len < sizeof(rtnexthop) || hop->rtnh_len > multipath.size() - at)
            return false;
        Route each = route;
        each.interfaceIndex = hop->rtnh_ifindex;
        each.gateway = 0;
        const Bytes attributes =
            multipath.subspan(at + RTNH_LENGTH(0), hop->rtnh_len - RTNH_LENGTH(0));
        if (!eachAttribute(attributes, [&](unsigned short type, Bytes value) {
                takeGateway(type, value, each);
            }))
            return false;
        dump.hops.push_back({table, each});
        at += RTNH_ALIGN(hop->rtnh_len);
    }
    return true;
}

bool readRoute(Bytes payload, Dump& dump)
{
    const auto header = take<rtmsg>(payload, 0);
    if (!header)
        return false;
    // Local, broadcast, blackhole and the like lead nowhere beyond the PC;
    // cached clones are copies of routes the dump lists anyway.
    if (header->rtm_family != AF_INET || header->rtm_type != RTN_UNICAST ||
        (header->rtm_flags & RTM_F_CLONED))
        return true;
    std::uint32_t table = header->rtm_table;
    Route route;
    route.prefixLength = header->rtm_dst_len;
    Bytes multipath;
    bool ok = true;
    if (!eachAttribute(payload.subspan(NLMSG_ALIGN(sizeof(rtmsg))),
                       [&](unsigned short type, Bytes value) {
                           switch (type) {
                           case RTA_TABLE:
                               table = u32Of(value).value_or(table);
                               break;
                           case RTA_DST:
                               route.destination = ipv4Of(value).value_or(0);
                               break;
                           case RTA_OIF:
                               route.interfaceIndex = static_cast<int>(u32Of(value).value_or(0));
                               break;
                           case RTA_MULTIPATH:
                               multipath = value;
                               ok = !value.empty();
                               break;
                           default:
                               takeGateway(type, value, route);
                           }
                       }) ||
        !ok)
        return false;
    if (!multipath.empty())
        return readHops(multipath, table, route, dump);
    dump.hops.push_back({table, route});
    return true;
}

bool readRule(Bytes payload, Dump& dump)
{
    const auto header = take<fib_rule_hdr>(payload, 0);
    if (!header)
        return false;
    if (header->family != AF_INET || header->action != FR_ACT_TO_TBL)
        return true;
    std::uint32_t table = header->table;
    if (!eachAttribute(payload.subspan(NLMSG_ALIGN(sizeof(fib_rule_hdr))),
                       [&](unsigned short type, Bytes value) {
                           if (type == FRA_TABLE)
                               table = u32Of(value).value_or(table);
                           else if (type == FRA_L3MDEV && !value.empty() && value[0] != 0)
                               dump.vrfTables = true;
                       }))
        return false;
    dump.ruleTables.push_back(table);
    return true;
}

} // namespace

Reading read(std::span<const std::uint8_t> datagram, std::uint32_t sequence, Dump& dump)
{
    return readDump(datagram, sequence, dump.interrupted, [&](std::uint16_t type, Bytes payload) {
        switch (type) {
        case RTM_NEWROUTE:
            return readRoute(payload, dump);
        case RTM_NEWRULE:
            return readRule(payload, dump);
        default:
            return true;
        }
    });
}

std::optional<std::vector<Route>> selectedRoutes(const Dump& dump)
{
    std::vector<Route> routes;
    for (const Dump::Hop& hop : dump.hops) {
        if (!dump.vrfTables && std::find(dump.ruleTables.begin(), dump.ruleTables.end(),
                                         hop.table) == dump.ruleTables.end())
            continue;
        if (hop.route.interfaceIndex == 0)
            return std::nullopt;
        routes.push_back(hop.route);
    }
    return routes;
}

namespace {

struct Socket {
    Socket() : fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
    ~Socket()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd;
};

// Asks the kernel for a dump of TYPE (RTM_GETRULE, RTM_GETROUTE) and reads
// it whole into DUMP; false when that failed.
bool dumpInto(const Socket& socket, std::uint16_t type, std::uint32_t sequence, Dump& dump)
{
    struct {
        nlmsghdr header;
        rtmsg body; // fib_rule_hdr has the same layout where a request uses it
    } request{};
    static_assert(sizeof(rtmsg) == sizeof(fib_rule_hdr));
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = sequence;
    request.body.rtm_family = AF_INET;
    request.body.rtm_table = RT_TABLE_UNSPEC; // every table
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(socket.fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) != static_cast<ssize_t>(sizeof request))
        return false;
    return receive(socket.fd, [&](Bytes datagram) { return read(datagram, sequence, dump); }) ==
           Reading::Done;
}

} // namespace

std::optional<std::vector<Route>> routes()
{
    const Socket socket;
    // A dump that stops coming ends the wait, and the answer.
    const timeval timeout{1, 0};
    if (socket.fd < 0 ||
        ::setsockopt(socket.fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0)
        return std::nullopt;
    std::uint32_t sequence = 0;
    // Tables that change while they are read are read again, a few times.
    for (int attempt = 0; attempt < 3; ++attempt) {
        Dump dump;
        if (!dumpInto(socket, RTM_GETRULE, ++sequence, dump) ||
            !dumpInto(socket, RTM_GETROUTE, ++sequence, dump))
            return std::nullopt;
        if (!dump.interrupted)
            return selectedRoutes(dump);
    }
    return std::nullopt;
}

} // namespace netlink
