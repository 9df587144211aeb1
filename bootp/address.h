#pragma once

#include "net/networks.h"

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// The four octets of an IPv4 address in dotted order; octet 0 is the first
// dotted number and the first byte on the wire.
using TAddressBytes = std::array<std::uint8_t, 4>;

namespace bootp {

// Raised for any text that is not a whole, valid dotted address.
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The error for a text that is not a valid address, quoting the text.
ConversionError invalidAddressError(std::string_view text);

// Text to integer with the runtime's accepted forms: leading blanks, a sign,
// decimal digits or hexadecimal after "$", "x" or "0x", within 32 bits signed.
// Throws ConversionError "'<text>' ist kein gültiger Integerwert" otherwise.
std::int32_t StrToInt(std::string_view text);

// Dotted text to octets. The target changes only when the whole text is a
// valid address: four pieces, each an integer from 0 to 255.
void TranslateToByteAdress(std::string_view text, TAddressBytes& target);

// Octets to dotted text without leading zeros, such as "192.168.1.20".
void TranslateToStringAdress(TAddressBytes address, std::string& text);
std::string TranslateToStringAdress(TAddressBytes address);

// An address as one word, first octet highest, as the networks give theirs.
std::uint32_t wordOf(TAddressBytes address);
TAddressBytes bytesOf(std::uint32_t word);

// The network's mask as a word: PREFIXLENGTH leading ones.
std::uint32_t maskOf(const Network& network);

// Whether the network's range holds the address.
bool holds(const Network& network, std::uint32_t address);

// The address that reaches every host of the network as a link-layer
// broadcast; none for a network too small to have one.
std::optional<std::uint32_t> directedBroadcast(const Network& network);

// The broadcast that reaches every host of a network the PC is not on: no
// router forwards it and no host of the link's own networks is asked for it.
constexpr TAddressBytes limitedBroadcast = {255, 255, 255, 255};

// The /24 broadcast address of an address: octet 3 set to 255.
TAddressBytes broadcastFor(TAddressBytes address);

// The address first offered to the box: the server's next, with .255
// wrapping round to .1.
TAddressBytes proposalFor(TAddressBytes serverIP);

// "10.0.0.5/24": the address and prefix, as the operator sets them.
std::string addressWithPrefix(const Network& network);
// "10.0.0.0/24": the range.
std::string rangeOf(const Network& network);

} // namespace bootp
