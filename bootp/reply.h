#pragma once

#include "bootp/address.h"

#include <array>
#include <cstddef>
#include <cstdint>

// The BOOTP reply (RFC 951, vendor area as in RFC 1048) is the request
// rewritten in place: what is not overwritten here is echoed, which is how
// xid and chaddr go back to the box without being parsed.
namespace bootp {

constexpr std::size_t replyBufferSize = 1024;
constexpr std::size_t replyLength = 300;
using ReplyBuffer = std::array<std::uint8_t, replyBufferSize>;

// One field of the reply: its offset from the first byte of the UDP payload
// and its length; a fixed field also carries the bytes it always holds.
template <std::size_t Length> struct Field {
    static constexpr std::size_t length = Length;
    std::size_t offset;
};
template <std::size_t Length> struct FixedField {
    static constexpr std::size_t length = Length;
    std::size_t offset;
    std::array<std::uint8_t, Length> value;
};

// The reply field by field, in the order of the wire. Fields without a value
// are echoed from the request, or set from the addresses.
namespace field {
constexpr FixedField<1> op{0, {2}};               // BOOTREPLY
constexpr Field<3> htypeHlenHops{1};              // echoed
constexpr Field<4> xid{4};                        // echoed: the box knows its reply by it
constexpr FixedField<2> secs{8, {1, 0}};          // 256 in network order
constexpr Field<2> flags{10};                     // echoed
constexpr Field<4> ciaddr{12};                    // the assigned address too
constexpr Field<4> yiaddr{16};                    // the assigned address
constexpr Field<4> siaddr{20};                    // this server
constexpr FixedField<4> giaddr{24, {0, 0, 0, 0}}; // no relay
constexpr Field<8> chaddrEchoed{28};              // chaddr octets 0 to 7: the box's address
// Over chaddr octets 8 to 15 and sname octet 0, not at sname: boxes in the
// field read it there.
constexpr FixedField<9> serverName{36, {'W', 'I', 'N', '-', 'B', 'O', 'O', 'T', 'P'}};
constexpr FixedField<7> snameZeros{45, {}};                  // sname octets 1 to 7
constexpr Field<56> snameEchoed{52};                         // sname octets 8 to 63: echoed
constexpr Field<128> file{108};                              // echoed
constexpr FixedField<4> magicCookie{236, {99, 130, 83, 99}}; // RFC 1048 vendor area
constexpr FixedField<1> maskTag{240, {1}};                   // option 1, subnet mask
constexpr FixedField<1> maskLength{241, {4}};
constexpr FixedField<4> maskValue{242, {255, 255, 255, 0}};
constexpr Field<54> endFill{246}; // 255, the end option, through offset L
} // namespace field

constexpr std::uint8_t endOption = 255;

namespace detail {
struct Extent {
    std::size_t offset;
    std::size_t length;
};
template <typename... Fields> constexpr std::array<Extent, sizeof...(Fields)> extents(Fields... f)
{
    return {Extent{f.offset, f.length}...};
}
// Each field begins where the one before it ends, from offset 0 to the end.
template <std::size_t N> constexpr bool fillsReply(const std::array<Extent, N>& fields)
{
    std::size_t next = 0;
    for (const Extent& f : fields) {
        if (f.offset != next)
            return false;
        next += f.length;
    }
    return next == replyLength;
}
} // namespace detail

static_assert(detail::fillsReply(detail::extents(
                  field::op, field::htypeHlenHops, field::xid, field::secs, field::flags,
                  field::ciaddr, field::yiaddr, field::siaddr, field::giaddr, field::chaddrEchoed,
                  field::serverName, field::snameZeros, field::snameEchoed, field::file,
                  field::magicCookie, field::maskTag, field::maskLength, field::maskValue,
                  field::endFill)),
              "the fields follow each other without a gap and make the 300-byte reply");
static_assert(replyLength == 300, "the box expects a 300-byte reply");

// Rewrites the request held in the buffer's first `received` bytes into the
// reply and yields the length to send. The request is not examined.
std::size_t composeReply(ReplyBuffer& buffer, std::size_t received, TAddressBytes newIP,
                         TAddressBytes serverIP);

} // namespace bootp
