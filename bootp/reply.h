#pragma once

#include "address.h"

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

// Offsets from the first byte of the UDP payload. Bytes between them (htype,
// hlen, hops, xid, flags, chaddr octets 0 to 7, sname octets 8 to 63, file)
// keep the request's values.
namespace offset {
constexpr std::size_t op = 0;            // 1 byte: 2, BOOTREPLY
constexpr std::size_t xid = 4;           // 4 bytes: echoed
constexpr std::size_t secs = 8;          // 2 bytes: 1, 0 (256 in network order)
constexpr std::size_t ciaddr = 12;       // 4 bytes: the assigned address too
constexpr std::size_t yiaddr = 16;       // 4 bytes: the assigned address
constexpr std::size_t siaddr = 20;       // 4 bytes: this server
constexpr std::size_t giaddr = 24;       // 4 bytes: 0, no relay
constexpr std::size_t chaddr = 28;       // 16 bytes: only octets 0 to 7 are echoed
constexpr std::size_t serverName = 36;   // 9 bytes: "WIN-BOOTP", over chaddr octets 8 to 15
constexpr std::size_t sname = 44;        // 64 bytes
constexpr std::size_t snameZeros = 45;   // 7 bytes: 0, after the server name's last character
constexpr std::size_t file = 108;        // 128 bytes: echoed
constexpr std::size_t magicCookie = 236; // 4 bytes: 99, 130, 83, 99
constexpr std::size_t maskTag = 240;     // 1 byte: option 1, subnet mask
constexpr std::size_t maskLength = 241;  // 1 byte: 4
constexpr std::size_t maskValue = 242;   // 4 bytes: 255, 255, 255, 0
constexpr std::size_t endFill = 246;     // through offset L: 255, the end option
} // namespace offset

constexpr std::uint8_t bootReply = 2;
constexpr std::array<std::uint8_t, 2> secsValue = {1, 0};
constexpr std::array<std::uint8_t, 9> serverNameText = {'W', 'I', 'N', '-', 'B',
                                                        'O', 'O', 'T', 'P'};
constexpr std::size_t snameZeroCount = 7;
constexpr std::array<std::uint8_t, 4> magicCookieValue = {99, 130, 83, 99};
constexpr std::uint8_t subnetMaskTag = 1;
constexpr TAddressBytes subnetMask = {255, 255, 255, 0};
constexpr std::uint8_t endOption = 255;

static_assert(offset::serverName + serverNameText.size() == offset::snameZeros);
static_assert(offset::snameZeros + snameZeroCount == offset::sname + 8);
static_assert(offset::maskValue + subnetMask.size() == offset::endFill);
static_assert(offset::file + 128 == offset::magicCookie);
static_assert(replyLength == 300, "the box expects a 300-byte reply");

// Rewrites the request held in the buffer's first `received` bytes into the
// reply and yields the length to send. The request is not examined.
std::size_t composeReply(ReplyBuffer& buffer, std::size_t received, TAddressBytes newIP,
                         TAddressBytes serverIP);

} // namespace bootp
