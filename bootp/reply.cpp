#include "reply.h"

#include <algorithm>

namespace bootp {

namespace {

template <std::size_t N>
void put(ReplyBuffer& buffer, std::size_t at, const std::array<std::uint8_t, N>& bytes)
{
    std::copy(bytes.begin(), bytes.end(), buffer.begin() + static_cast<std::ptrdiff_t>(at));
}

} // namespace

std::size_t composeReply(ReplyBuffer& buffer, std::size_t received, TAddressBytes newIP,
                         TAddressBytes serverIP)
{
    buffer[offset::op] = bootReply;
    put(buffer, offset::secs, secsValue);
    put(buffer, offset::ciaddr, newIP);
    put(buffer, offset::yiaddr, newIP);
    put(buffer, offset::siaddr, serverIP);
    put(buffer, offset::giaddr, TAddressBytes{0, 0, 0, 0});
    put(buffer, offset::serverName, serverNameText);
    put(buffer, offset::snameZeros, std::array<std::uint8_t, snameZeroCount>{});
    put(buffer, offset::magicCookie, magicCookieValue);
    buffer[offset::maskTag] = subnetMaskTag;
    buffer[offset::maskLength] = subnetMask.size();
    put(buffer, offset::maskValue, subnetMask);

    // The end option fills the rest of what the request supplied and one byte
    // more, through offset `received` itself; boxes in the field know replies
    // made this way, so the extra byte stays.
    if (received >= offset::endFill) {
        const std::size_t last = std::min(received, buffer.size() - 1);
        std::fill(buffer.begin() + offset::endFill,
                  buffer.begin() + static_cast<std::ptrdiff_t>(last) + 1, endOption);
    }
    return replyLength;
}

} // namespace bootp
