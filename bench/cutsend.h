#pragma once

// The lab tools' way to send a batch of datagrams alike as one datagram that
// the system cuts into them (UDP_SEGMENT): loadgen's requests, and the cut
// loop's replies. Linux only.

#include <netinet/udp.h>
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace cutsend {

// Room for the one control message that asks for the cut.
struct Control {
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(std::uint16_t))> bytes{};
};

// Makes MESSAGE, whose datagrams are SIZE bytes each, go as one to be cut.
inline void askToCut(msghdr& message, Control& control, std::uint16_t size)
{
    message.msg_control = control.bytes.data();
    message.msg_controllen = control.bytes.size();
    cmsghdr* segment = CMSG_FIRSTHDR(&message);
    segment->cmsg_level = SOL_UDP;
    segment->cmsg_type = UDP_SEGMENT;
    segment->cmsg_len = CMSG_LEN(sizeof size);
    std::memcpy(CMSG_DATA(segment), &size, sizeof size);
}

} // namespace cutsend
