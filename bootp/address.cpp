/*
 * Converts IPv4 addresses between dotted text, four octets and a 32-bit word, and works out masks,
 * ranges and broadcasts from a network's prefix length. Text comes in through
 * TranslateToByteAdress, which splits it at the dots and passes each piece to StrToInt and so to
 * parseInteger; text that fails leaves as a ConversionError. The network functions work on words
 * with the first octet highest, so one mask covers all four octets, and bytesOf leads back to
 * text. Nothing here keeps state between calls.
 */
#include "bootp/address.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

namespace bootp {

namespace {

std::optional<int> hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return std::nullopt;
}

// Skips blanks, takes one sign, then a base prefix, then digits to the very end of the text. "
// -0x1F" gives -31, while "12 " yields nothing because of its trailing blank.
std::optional<std::int32_t> parseInteger(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;

    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';

    int base = 10;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' &&
               (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }

    // No digit is left: empty text, a lone sign or a bare "0x" fails here rather than counting as
    // 0.
    if (i == text.size())
        return std::nullopt;

    // One past the largest magnitude, so that -2147483648 still fits.
    constexpr std::int64_t limit = std::int64_t{1} << 31;
    std::int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const std::optional<int> digit = hexDigit(text[i]);
        // hexDigit accepts a to f whatever the base, so the comparison with base is what rejects
        // "1a" as decimal.
        if (!digit || *digit >= base)
            return std::nullopt;
        magnitude = magnitude * base + *digit;
        // Checked after each digit, so the 64-bit magnitude cannot overflow, however long the text
        // is.
        if (magnitude > limit)
            return std::nullopt;
    }
    if (!negative && magnitude == limit)
        return std::nullopt;
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

// The text in single quotes, appended piece by piece: GCC 12 takes
// "'" + std::string(text) for an overlapping copy and warns (-Wrestrict).
std::string quoted(std::string_view text)
{
    std::string result;
    result.reserve(text.size() + 2);
    result += '\'';
    result += text;
    result += '\'';
    return result;
}

} // namespace

std::int32_t StrToInt(std::string_view text)
{
    if (const std::optional<std::int32_t> value = parseInteger(text))
        return *value;
    throw ConversionError(quoted(text) + " ist kein gültiger Integerwert");
}

void TranslateToByteAdress(std::string_view text, TAddressBytes& target)
{
    // A NUL character ends the text.
    const std::string_view whole = text.substr(0, text.find('\0'));

    // Every piece is converted, in order, before anything is judged or
    // stored: a text that fails must leave the address the box gets intact.
    std::vector<std::int32_t> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = whole.find('.', start);
        // After the last dot the count is npos minus start, which substr cuts to the end of the
        // text. An empty piece, as in "10..0.1", makes StrToInt throw.
        pieces.push_back(StrToInt(whole.substr(start, dot - start)));
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }

    TAddressBytes converted{};
    bool valid = pieces.size() == converted.size();
    // A wrong number of pieces keeps the loop from starting, so pieces is not read past its end. A
    // 256 is narrowed to 0 here, but valid is false by then and converted is dropped.
    for (std::size_t octet = 0; valid && octet < converted.size(); ++octet) {
        valid = pieces[octet] >= 0 && pieces[octet] <= 255;
        converted[octet] = static_cast<std::uint8_t>(pieces[octet]);
    }
    // This error quotes the whole text; a piece that is no integer was quoted alone by StrToInt.
    if (!valid)
        throw invalidAddressError(whole);

    target = converted;
}

ConversionError invalidAddressError(std::string_view text)
{
    return ConversionError(quoted(text) + " is not a valid IPv4 address");
}

void TranslateToStringAdress(TAddressBytes address, std::string& text)
{
    text.clear();
    for (std::size_t octet = 0; octet < address.size(); ++octet) {
        if (octet > 0)
            text += '.';
        text += std::to_string(address[octet]);
    }
}

std::string TranslateToStringAdress(TAddressBytes address)
{
    std::string text;
    TranslateToStringAdress(address, text);
    return text;
}

std::uint32_t wordOf(TAddressBytes address)
{
    return std::uint32_t{address[0]} << 24 | std::uint32_t{address[1]} << 16 |
           std::uint32_t{address[2]} << 8 | address[3];
}

TAddressBytes bytesOf(std::uint32_t word)
{
    return {static_cast<std::uint8_t>(word >> 24), static_cast<std::uint8_t>(word >> 16),
            static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word)};
}

std::uint32_t maskOf(const Network& network)
{
    const int prefix = std::clamp(network.prefixLength, 0, 32);
    // Shifting a 32-bit word by 32 is undefined, so prefix 0 is handled apart. A /24 shifts by 8
    // and gives 0xFFFFFF00.
    return prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
}

bool holds(const Network& network, std::uint32_t address)
{
    return (network.address & maskOf(network)) == (address & maskOf(network));
}

std::optional<std::uint32_t> directedBroadcast(const Network& network)
{
    if (network.prefixLength > 30)
        return std::nullopt;
    return network.address | ~maskOf(network);
}

TAddressBytes broadcastFor(TAddressBytes address)
{
    address[3] = 255;
    return address;
}

TAddressBytes proposalFor(TAddressBytes serverIP)
{
    serverIP[3] = serverIP[3] == 255 ? 1 : serverIP[3] + 1;
    return serverIP;
}

std::string addressWithPrefix(const Network& network)
{
    return TranslateToStringAdress(bytesOf(network.address)) + '/' +
           std::to_string(network.prefixLength);
}

std::string rangeOf(const Network& network)
{
    return TranslateToStringAdress(bytesOf(network.address & maskOf(network))) + '/' +
           std::to_string(network.prefixLength);
}

} // namespace bootp
