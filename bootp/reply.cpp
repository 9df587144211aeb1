#include "bootp/reply.h"

#include <algorithm>

namespace bootp {

namespace {

template <std::size_t N>
void put(ReplyBuffer& buffer, Field<N> field, const std::array<std::uint8_t, N>& bytes)
{
    std::copy(bytes.begin(), bytes.end(),
              buffer.begin() + static_cast<std::ptrdiff_t>(field.offset));
}

template <std::size_t N> void put(ReplyBuffer& buffer, const FixedField<N>& field)
{
    put(buffer, Field<N>{field.offset}, field.value);
}

} // namespace

std::size_t composeReply(ReplyBuffer& buffer, std::size_t received, TAddressBytes newIP,
                         TAddressBytes serverIP)
{
    put(buffer, field::op);
    put(buffer, field::secs);
    put(buffer, field::ciaddr, newIP);
    put(buffer, field::yiaddr, newIP);
    put(buffer, field::siaddr, serverIP);
    put(buffer, field::giaddr);
    put(buffer, field::serverName);
    put(buffer, field::snameZeros);
    put(buffer, field::magicCookie);
    put(buffer, field::maskTag);
    put(buffer, field::maskLength);
    put(buffer, field::maskValue);

    // The end option fills the rest of what the request supplied and one byte
    // more, through offset `received` itself; boxes in the field know replies
    // made this way, so the extra byte stays.
    if (received >= field::endFill.offset) {
        const std::size_t last = std::min(received, buffer.size() - 1);
        std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(field::endFill.offset),
                  buffer.begin() + static_cast<std::ptrdiff_t>(last) + 1, endOption);
    }
    return replyLength;
}

} // namespace bootp
