#pragma once

#include "bootp/reply.h"

#include <QByteArray>

#include <algorithm>

// The layout as the responder applies it: a zeroed buffer holding the
// request's first bytes, at most the buffer's size.
struct ComposedReply {
    bootp::ReplyBuffer buffer{};
    QByteArray sent;
};

inline ComposedReply composedReply(const QByteArray& request, TAddressBytes newIP,
                                   TAddressBytes serverIP)
{
    ComposedReply reply;
    const auto received = std::min<std::size_t>(request.size(), reply.buffer.size());
    std::copy_n(request.begin(), received, reply.buffer.begin());
    const std::size_t length = bootp::composeReply(reply.buffer, received, newIP, serverIP);
    reply.sent = QByteArray(reinterpret_cast<const char*>(reply.buffer.data()),
                            static_cast<qsizetype>(length));
    return reply;
}
