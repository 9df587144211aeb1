#pragma once

// Reading netlink messages' bytes, for the files that read the kernel's dumps.

#include "net/netlink_linux.h"

#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

namespace netlink {

using Bytes = std::span<const std::uint8_t>;

// A copy of the T at AT in BYTES: netlink aligns to 4 bytes, and a received
// buffer owes T's own alignment nothing.
template <typename T> std::optional<T> take(Bytes bytes, std::size_t at)
{
    if (at > bytes.size() || bytes.size() - at < sizeof(T))
        return std::nullopt;
    T value;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

// Calls each(type, value) for each attribute in BYTES; false when one runs
// past the end of them.
template <typename Each> bool eachAttribute(Bytes bytes, Each each)
{
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto attribute = take<rtattr>(bytes, at);
        if (!attribute || attribute->rta_len < sizeof(rtattr) ||
            attribute->rta_len > bytes.size() - at)
            return false;
        each(attribute->rta_type & NLA_TYPE_MASK,
             bytes.subspan(at + RTA_LENGTH(0), attribute->rta_len - RTA_LENGTH(0)));
        at += RTA_ALIGN(attribute->rta_len);
    }
    return true;
}

// Calls each(header, payload) for each message in DATAGRAM with SEQUENCE,
// until it returns a Reading; Failed for a malformed message.
template <typename Each> Reading eachMessage(Bytes datagram, std::uint32_t sequence, Each each)
{
    std::size_t at = 0;
    while (at < datagram.size()) {
        const auto header = take<nlmsghdr>(datagram, at);
        if (!header || header->nlmsg_len < NLMSG_HDRLEN || header->nlmsg_len > datagram.size() - at)
            return Reading::Failed;
        const Bytes payload = datagram.subspan(at + NLMSG_HDRLEN, header->nlmsg_len - NLMSG_HDRLEN);
        at += NLMSG_ALIGN(header->nlmsg_len);
        if (header->nlmsg_seq != sequence)
            continue;
        if (const std::optional<Reading> reading = each(*header, payload))
            return *reading;
    }
    return Reading::More;
}

// Reads the messages of one datagram of a dump with SEQUENCE: NLMSG_DONE
// ends it, an error or a message that READ refuses fails it, and
// NLM_F_DUMP_INTR (the kernel changed what it dumped) sets INTERRUPTED;
// read(type, payload) takes each other message.
template <typename Read>
Reading readDump(Bytes datagram, std::uint32_t sequence, bool& interrupted, Read read)
{
    return eachMessage(
        datagram, sequence, [&](const nlmsghdr& header, Bytes payload) -> std::optional<Reading> {
            if (header.nlmsg_flags & NLM_F_DUMP_INTR)
                interrupted = true;
            switch (header.nlmsg_type) {
            case NLMSG_DONE:
                return take<int>(payload, 0).value_or(0) < 0 ? Reading::Failed : Reading::Done;
            case NLMSG_ERROR:
                // 0 acknowledges a request; a dump that failed says why.
                if (take<int>(payload, 0).value_or(-1) != 0)
                    return Reading::Failed;
                return std::nullopt;
            default:
                return read(header.nlmsg_type, payload) ? std::nullopt
                                                        : std::optional(Reading::Failed);
            }
        });
}

// Reads the kernel's answer on SOCKET, datagram by datagram, with READ,
// until READ says it is done; Failed when the answer does not come (the
// socket's timeout) or is cut.
template <typename Read> Reading receive(int socket, Read read)
{
    // The kernel fills a datagram of a dump up to 32 KiB at most.
    std::vector<std::uint8_t> buffer(64 * 1024);
    for (;;) {
        sockaddr_nl sender{};
        iovec room{buffer.data(), buffer.size()};
        msghdr message{};
        message.msg_name = &sender;
        message.msg_namelen = sizeof sender;
        message.msg_iov = &room;
        message.msg_iovlen = 1;
        const ssize_t received = ::recvmsg(socket, &message, 0);
        if (received < 0 && errno == EINTR)
            continue;
        if (received < 0 || (message.msg_flags & MSG_TRUNC))
            return Reading::Failed;
        if (sender.nl_pid != 0) // not the kernel
            continue;
        const netlink::Reading reading =
            read(std::span(buffer.data(), static_cast<std::size_t>(received)));
        if (reading != Reading::More)
            return reading;
    }
}

} // namespace netlink
