#pragma once

#include <array>
#include <cstdint>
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

} // namespace bootp
