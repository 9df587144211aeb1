// Platform file: the kernel's neighbour table and its route to one address on
// Linux, read from NETLINK_ROUTE messages, and what a probe makes of them.
#include "net/neighbourtable_linux.h"

#include "net/netlinkbytes_linux.h"

#include <arpa/inet.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace netlink {

namespace {

// Accepts exactly four bytes and turns them from network to host order, so the bytes 10, 0, 1, 2
// become 0x0a000102. Any other length gives no address.
std::optional<std::uint32_t> ipv4Of(Bytes value)
{
    if (value.size() != sizeof(std::uint32_t))
        return std::nullopt;
    return ntohl(*take<std::uint32_t>(value, 0));
}

// NDA_CACHEINFO counts in the kernel's clock ticks for users (USER_HZ).
std::chrono::milliseconds ticksToTime(std::uint32_t ticks)
{
    // Read once and kept. The lower bound of 1 protects the division below from the -1 that
    // sysconf returns on failure.
    static const long perSecond = std::max(1L, ::sysconf(_SC_CLK_TCK));
    // Widened before the multiplication, since a large 32-bit tick count times 1000 would
    // overflow. At 100 ticks per second, 250 ticks become 2500 ms.
    return std::chrono::milliseconds(static_cast<long long>(ticks) * 1000 / perSecond);
}

// Adds one neighbour message to the dump. False means malformed; an entry of another address
// family is simply passed over and returns true, so it does not fail the whole dump.
bool readNeighbour(Bytes payload, NeighbourDump& dump)
{
    const auto header = take<ndmsg>(payload, 0);
    if (!header)
        return false;
    if (header->ndm_family != AF_INET)
        return true;
    NeighbourEntry entry;
    entry.interfaceIndex = header->ndm_ifindex;
    entry.state = header->ndm_state;
    bool hasAddress = false;
    if (!eachAttribute(payload.subspan(NLMSG_ALIGN(sizeof(ndmsg))),
                       [&](unsigned short type, Bytes value) {
                           if (type == NDA_DST) {
                               if (const auto address = ipv4Of(value)) {
                                   entry.address = *address;
                                   hasAddress = true;
                               }
                           } else if (type == NDA_LLADDR && value.size() == 6) {
                               // Only six-byte link addresses are taken. With another length the
                               // entry stays in the dump without a MAC, and its state still
                               // counts.
                               entry.mac = take<platform::Mac>(value, 0);
                           } else if (type == NDA_CACHEINFO) {
                               if (const auto info = take<nda_cacheinfo>(value, 0))
                                   entry.sinceConfirmed = ticksToTime(info->ndm_confirmed);
                           }
                       }))
        return false;
    // An entry that names no IPv4 address could not be matched to any question, so it is dropped
    // without being an error.
    if (hasAddress)
        dump.entries.push_back(entry);
    return true;
}

// Fills in the route from one message. A route without RTA_GATEWAY leaves the gateway at 0, which
// stands for an address on the link itself.
bool readRouteMessage(Bytes payload, RouteTo& route)
{
    const auto header = take<rtmsg>(payload, 0);
    if (!header)
        return false;
    route.type = header->rtm_type;
    return eachAttribute(payload.subspan(NLMSG_ALIGN(sizeof(rtmsg))),
                         [&](unsigned short type, Bytes value) {
                             if (type == RTA_OIF && value.size() == 4)
                                 route.interfaceIndex = *take<int>(value, 0);
                             else if (type == RTA_GATEWAY)
                                 route.gateway = ipv4Of(value).value_or(0);
                         });
}

std::string macText(const platform::Mac& mac)
{
    // Six pairs of digits and five colons make 17 characters, plus the closing zero.
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    return text;
}

} // namespace

Reading readNeighbours(std::span<const std::uint8_t> datagram, std::uint32_t sequence,
                       NeighbourDump& dump)
{
    return readDump(datagram, sequence, dump.interrupted, [&](std::uint16_t type, Bytes payload) {
        // Messages of other types count as read; only a malformed neighbour message gives false.
        return type != RTM_NEWNEIGH || readNeighbour(payload, dump);
    });
}

Reading readRoute(std::span<const std::uint8_t> datagram, std::uint32_t sequence, RouteTo& route)
{
    return eachMessage(
        datagram, sequence, [&](const nlmsghdr& header, Bytes payload) -> std::optional<Reading> {
            if (header.nlmsg_type == NLMSG_ERROR) {
                // The payload of an error message starts with a negative errno, or 0 for a plain
                // acknowledgement. The 0 is no answer yet, so reading goes on; -101 is stored as
                // 101 (ENETUNREACH), and counts as Done because "no route" is an answer too.
                const auto error = take<int>(payload, 0);
                if (!error)
                    return Reading::Failed;
                if (*error == 0)
                    return std::nullopt;
                route.error = -*error;
                return Reading::Done;
            }
            if (header.nlmsg_type == RTM_NEWROUTE)
                return readRouteMessage(payload, route) ? Reading::Done : Reading::Failed;
            return std::nullopt;
        });
}

// Judges one dump and remembers the MACs seen so far. The order of the checks matters: permanent
// and NOARP entries are sorted out first, so their MACs never pass as answers from the link. An
// empty result means that the caller should poll again.
std::optional<platform::Neighbour> NeighbourWatch::take(const NeighbourDump& dump, bool last)
{
    using platform::Neighbour;
    // The link has to match as well as the address, since the same address can have entries on
    // several interfaces.
    const auto entry =
        std::find_if(dump.entries.begin(), dump.entries.end(), [this](const NeighbourEntry& each) {
            return each.address == address_ && each.interfaceIndex == interfaceIndex_;
        });
    Neighbour neighbour;
    neighbour.interfaceIndex = interfaceIndex_;
    if (entry == dump.entries.end()) {
        // A missing entry may still appear after the datagram, so it becomes "no answer" only on
        // the last poll.
        if (!last)
            return std::nullopt;
        neighbour.state = Neighbour::State::NoAnswer;
        neighbour.reason = "the neighbour table has no entry for it";
        return neighbour;
    }
    // Pseudo-states: the kernel never asks the link for these.
    if (entry->state & NUD_PERMANENT) {
        // The state stays at its default here and for NOARP: the link was not asked, so neither
        // "answers" nor "no answer" would be true.
        neighbour.reason = "the neighbour table has a permanent entry for it" +
                           (entry->mac ? " (" + macText(*entry->mac) + ")" : std::string()) +
                           ", which the kernel never asks the link about";
        return neighbour;
    }
    if (entry->state & NUD_NOARP) {
        neighbour.reason = "the link does not use ARP";
        return neighbour;
    }
    const bool valid = entry->state & (NUD_REACHABLE | NUD_STALE | NUD_DELAY | NUD_PROBE);
    // Each distinct MAC is kept across polls, even when this poll gives no answer yet. If the
    // entry shows MAC A in DELAY and later MAC B in REACHABLE, the answer lists both, A first.
    if (valid && entry->mac && std::find(macs_.begin(), macs_.end(), *entry->mac) == macs_.end())
        macs_.push_back(*entry->mac);
    // Only a confirmation (REACHABLE) ends the wait early; a stale MAC that
    // the datagram put to DELAY may yet be confirmed, fail or change.
    if (valid && entry->mac && ((entry->state & NUD_REACHABLE) || last))
        return answers(dump, entry->sinceConfirmed);
    // After the datagram, FAILED is this round's: the kernel has just
    // asked as often as it does, and no one answered.
    if (entry->state & NUD_FAILED) {
        neighbour.state = Neighbour::State::NoAnswer;
        neighbour.reason = "no answer to the kernel's ARP requests (FAILED)";
        return neighbour;
    }
    if (!last)
        return std::nullopt;
    neighbour.state = Neighbour::State::NoAnswer;
    // Reached on the last poll when nothing was settled. INCOMPLETE means requests are out but
    // unanswered; other states are given by number, so an entry with no state bits reads "state
    // 0".
    neighbour.reason =
        entry->state & NUD_INCOMPLETE
            ? "no answer yet to the kernel's ARP requests (INCOMPLETE)"
            : "the kernel has not asked the link (state " + std::to_string(entry->state) + ")";
    return neighbour;
}

// Builds the positive answer from the MACs gathered over all polls, but takes the other addresses
// from this last dump alone. The caller has stored at least one MAC before it gets here.
platform::Neighbour
NeighbourWatch::answers(const NeighbourDump& dump,
                        std::optional<std::chrono::milliseconds> sinceConfirmed) const
{
    platform::Neighbour neighbour;
    neighbour.state = platform::Neighbour::State::Answers;
    neighbour.interfaceIndex = interfaceIndex_;
    neighbour.macs = macs_;
    neighbour.sinceConfirmed = sinceConfirmed;
    for (const NeighbourEntry& other : dump.entries) {
        // Permanent entries are refused for the address asked about but accepted here, as they
        // still tell which other address is tied to the MAC. FAILED and INCOMPLETE entries are
        // left out.
        if (other.address == address_ || other.interfaceIndex != interfaceIndex_ || !other.mac ||
            !(other.state & (NUD_REACHABLE | NUD_STALE | NUD_DELAY | NUD_PROBE | NUD_PERMANENT)))
            continue;
        // Compared with every MAC seen, not just the latest. The second search keeps an address
        // from being listed twice if the dump repeats its entry.
        if (std::find(macs_.begin(), macs_.end(), *other.mac) != macs_.end() &&
            std::find(neighbour.alsoAt.begin(), neighbour.alsoAt.end(), other.address) ==
                neighbour.alsoAt.end())
            neighbour.alsoAt.push_back(other.address);
    }
    return neighbour;
}

} // namespace netlink
