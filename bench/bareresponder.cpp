// The bare-socket limit: the same reply as the program's, from a plain
// socket loop with no window and no log. Linux only.
//   bareresponder SERVER_IP NEW_IP             recvfrom/sendto, one at a time
//   bareresponder --batched SERVER_IP NEW_IP   recvmmsg/sendmmsg, up to 64 at once
//   bareresponder --cut SERVER_IP NEW_IP       recvmmsg, and the replies as one
//                                              datagram the system cuts (UDP_SEGMENT)
//   bareresponder --linked SERVER_IP NEW_IP    recvmsg/sendmsg, one at a time, asking
//                                              what the program must: each request's
//                                              sender and link, the reply by that link
//   bareresponder --linked-cut SERVER_IP NEW_IP  recvmmsg, up to 64 at once, each
//                                              request's sender and link, and the
//                                              replies of a link as one datagram the
//                                              system cuts, by that link, all runs
//                                              with one sendmmsg: the program's way

#include "bench/cutsend.h"
#include "bootp/reply.h"
#include "bootp/responder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

constexpr unsigned batch = 64;
// Room for a reply's link and the size to cut at.
constexpr std::size_t linkCutControl =
    CMSG_SPACE(sizeof(in_pktinfo)) + CMSG_SPACE(sizeof(std::uint16_t));

[[noreturn]] void naive(int fd, const sockaddr_in& destination, const TAddressBytes& newIP,
                        const TAddressBytes& serverIP)
{
    for (;;) {
        bootp::ReplyBuffer reply{};
        const ssize_t received = recvfrom(fd, reply.data(), reply.size(), 0, nullptr, nullptr);
        if (received < 0)
            continue;
        const std::size_t length =
            bootp::composeReply(reply, static_cast<std::size_t>(received), newIP, serverIP);
        sendto(fd, reply.data(), length, 0, reinterpret_cast<const sockaddr*>(&destination),
               sizeof destination);
    }
}

// How the batched loop sends a batch's replies: with one sendmmsg, or as
// one datagram that the system cuts into them (the program's way).
enum class Send { each, cut };

// Blocks for the first datagram, takes what else waits with it, and sends
// all the replies with one call.
[[noreturn]] void batched(int fd, sockaddr_in destination, const TAddressBytes& newIP,
                          const TAddressBytes& serverIP, Send how)
{
    static std::array<bootp::ReplyBuffer, batch> replies;
    std::array<iovec, batch> rooms{};
    std::array<mmsghdr, batch> received{};
    std::array<iovec, batch> replyParts{};
    std::array<mmsghdr, batch> sent{};
    for (unsigned i = 0; i < batch; ++i) {
        rooms[i] = {replies[i].data(), replies[i].size()};
        received[i].msg_hdr.msg_iov = &rooms[i];
        received[i].msg_hdr.msg_iovlen = 1;
        sent[i].msg_hdr.msg_name = &destination;
        sent[i].msg_hdr.msg_namelen = sizeof destination;
        sent[i].msg_hdr.msg_iov = &replyParts[i];
        sent[i].msg_hdr.msg_iovlen = 1;
    }
    cutsend::Control control;
    for (;;) {
        const int taken = recvmmsg(fd, received.data(), batch, MSG_WAITFORONE, nullptr);
        if (taken <= 0)
            continue;
        std::size_t length = 0;
        for (int i = 0; i < taken; ++i) {
            length = bootp::composeReply(replies[i], received[i].msg_len, newIP, serverIP);
            replyParts[i] = {replies[i].data(), length};
        }
        if (how == Send::cut) {
            msghdr message{};
            message.msg_name = &destination;
            message.msg_namelen = sizeof destination;
            message.msg_iov = replyParts.data();
            message.msg_iovlen = static_cast<std::size_t>(taken);
            if (taken > 1)
                cutsend::askToCut(message, control, static_cast<std::uint16_t>(length));
            sendmsg(fd, &message, 0);
        } else {
            sendmmsg(fd, sent.data(), static_cast<unsigned>(taken), 0);
        }
        // The next read writes whole buffers again.
        for (int i = 0; i < taken; ++i)
            replies[i] = {};
    }
}

// As naive(), but each request comes with its sender and the link it came
// in on (IP_PKTINFO), and its reply goes out by that link: what the program
// must ask of the system to answer the box's link alone.
[[noreturn]] void linked(int fd, sockaddr_in destination, const TAddressBytes& newIP,
                         const TAddressBytes& serverIP)
{
    const int on = 1;
    setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    using Control = std::array<char, CMSG_SPACE(sizeof(in_pktinfo))>;
    alignas(cmsghdr) Control arrival{};
    alignas(cmsghdr) Control link{};
    for (;;) {
        bootp::ReplyBuffer reply{};
        iovec room{reply.data(), reply.size()};
        sockaddr_in sender{};
        msghdr request{};
        request.msg_name = &sender;
        request.msg_namelen = sizeof sender;
        request.msg_iov = &room;
        request.msg_iovlen = 1;
        request.msg_control = arrival.data();
        request.msg_controllen = arrival.size();
        const ssize_t received = recvmsg(fd, &request, 0);
        if (received < 0)
            continue;
        in_pktinfo info{};
        for (cmsghdr* control = CMSG_FIRSTHDR(&request); control;
             control = CMSG_NXTHDR(&request, control)) {
            if (control->cmsg_level == IPPROTO_IP && control->cmsg_type == IP_PKTINFO)
                std::memcpy(&info, CMSG_DATA(control), sizeof info);
        }
        const std::size_t length =
            bootp::composeReply(reply, static_cast<std::size_t>(received), newIP, serverIP);
        iovec part{reply.data(), length};
        msghdr answer{};
        answer.msg_name = &destination;
        answer.msg_namelen = sizeof destination;
        answer.msg_iov = &part;
        answer.msg_iovlen = 1;
        answer.msg_control = link.data();
        answer.msg_controllen = link.size();
        cmsghdr* out = CMSG_FIRSTHDR(&answer);
        out->cmsg_level = IPPROTO_IP;
        out->cmsg_type = IP_PKTINFO;
        out->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo by{};
        by.ipi_ifindex = info.ipi_ifindex;
        std::memcpy(CMSG_DATA(out), &by, sizeof by);
        sendmsg(fd, &answer, 0);
    }
}

// The control data of a reply sent by a link, cut at SIZE bytes when CUT.
void byLink(msghdr& message, std::array<char, linkCutControl>& room, int interfaceIndex, bool cut,
            std::uint16_t size)
{
    message.msg_control = room.data();
    message.msg_controllen = room.size();
    cmsghdr* out = CMSG_FIRSTHDR(&message);
    out->cmsg_level = IPPROTO_IP;
    out->cmsg_type = IP_PKTINFO;
    out->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo by{};
    by.ipi_ifindex = interfaceIndex;
    std::memcpy(CMSG_DATA(out), &by, sizeof by);
    // The room's whole length until the last header is placed.
    std::size_t length = CMSG_SPACE(sizeof(in_pktinfo));
    if (cut) {
        out = CMSG_NXTHDR(&message, out);
        out->cmsg_level = SOL_UDP;
        out->cmsg_type = UDP_SEGMENT;
        out->cmsg_len = CMSG_LEN(sizeof size);
        std::memcpy(CMSG_DATA(out), &size, sizeof size);
        length += CMSG_SPACE(sizeof size);
    }
    message.msg_controllen = length;
}

// As batched(), but each request comes with its sender and link, as the
// program reads them, and the replies go as the program sends them where
// the link's queues take a cut datagram whole (the lab's veth): each run of
// replies by the same link as one datagram that the system cuts, by that
// link, and all the runs of a batch with one sendmmsg.
[[noreturn]] void linkedCut(int fd, sockaddr_in destination, const TAddressBytes& newIP,
                            const TAddressBytes& serverIP)
{
    const int on = 1;
    setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    using Control = std::array<char, CMSG_SPACE(sizeof(in_pktinfo))>;
    static std::array<bootp::ReplyBuffer, batch> replies;
    std::array<iovec, batch> rooms{};
    std::array<sockaddr_in, batch> senders{};
    alignas(cmsghdr) std::array<Control, batch> arrivals{};
    std::array<mmsghdr, batch> received{};
    std::array<iovec, batch> replyParts{};
    std::array<int, batch> links{};
    std::array<mmsghdr, batch> runs{};
    alignas(cmsghdr) std::array<std::array<char, linkCutControl>, batch> runControls{};
    for (unsigned i = 0; i < batch; ++i) {
        rooms[i] = {replies[i].data(), replies[i].size()};
        msghdr& header = received[i].msg_hdr;
        header.msg_name = &senders[i];
        header.msg_iov = &rooms[i];
        header.msg_iovlen = 1;
        header.msg_control = arrivals[i].data();
        header.msg_namelen = sizeof senders[i];
        header.msg_controllen = arrivals[i].size();
    }
    for (;;) {
        const int taken = recvmmsg(fd, received.data(), batch, MSG_WAITFORONE, nullptr);
        if (taken <= 0)
            continue;
        std::size_t length = 0;
        for (int i = 0; i < taken; ++i) {
            msghdr& header = received[i].msg_hdr;
            in_pktinfo info{};
            for (cmsghdr* control = CMSG_FIRSTHDR(&header); control;
                 control = CMSG_NXTHDR(&header, control)) {
                if (control->cmsg_level == IPPROTO_IP && control->cmsg_type == IP_PKTINFO)
                    std::memcpy(&info, CMSG_DATA(control), sizeof info);
            }
            links[i] = info.ipi_ifindex;
            // What the read overwrote, for the next one.
            header.msg_namelen = sizeof senders[i];
            header.msg_controllen = arrivals[i].size();
            length = bootp::composeReply(replies[i], received[i].msg_len, newIP, serverIP);
            replyParts[i] = {replies[i].data(), length};
        }
        unsigned count = 0;
        for (int from = 0; from < taken;) {
            int to = from + 1;
            while (to < taken && links[to] == links[from])
                ++to;
            msghdr& run = runs[count].msg_hdr;
            run = {};
            run.msg_name = &destination;
            run.msg_namelen = sizeof destination;
            run.msg_iov = &replyParts[from];
            run.msg_iovlen = static_cast<std::size_t>(to - from);
            byLink(run, runControls[count], links[from], to - from > 1,
                   static_cast<std::uint16_t>(length));
            ++count;
            from = to;
        }
        sendmmsg(fd, runs.data(), count, 0);
        // The next read writes whole buffers again.
        for (int i = 0; i < taken; ++i)
            replies[i] = {};
    }
}

} // namespace

int main(int argc, char** argv)
{
    const std::string_view mode = argc > 1 ? argv[1] : "";
    const bool isBatched = mode == "--batched";
    const bool isCut = mode == "--cut";
    const bool isLinked = mode == "--linked";
    const bool isLinkedCut = mode == "--linked-cut";
    if (isBatched || isCut || isLinked || isLinkedCut) {
        --argc;
        ++argv;
    }
    TAddressBytes serverIP{}, newIP{};
    if (argc != 3 || inet_pton(AF_INET, argv[1], serverIP.data()) != 1 ||
        inet_pton(AF_INET, argv[2], newIP.data()) != 1) {
        std::fprintf(
            stderr,
            "usage: bareresponder [--batched|--cut|--linked|--linked-cut] SERVER_IP NEW_IP\n");
        return 2;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    const int buffer = 4 * 1024 * 1024;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(67);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        std::perror("bind port 67");
        return 1;
    }
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(68);
    const TAddressBytes broadcast = bootp::broadcastFor(newIP);
    std::memcpy(&destination.sin_addr, broadcast.data(), 4);

    if (isLinkedCut)
        linkedCut(fd, destination, newIP, serverIP);
    if (isLinked)
        linked(fd, destination, newIP, serverIP);
    if (isBatched || isCut)
        batched(fd, destination, newIP, serverIP, isCut ? Send::cut : Send::each);
    naive(fd, destination, newIP, serverIP);
}
