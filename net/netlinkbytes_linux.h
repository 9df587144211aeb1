#pragma once

// Reading netlink messages' bytes, for the files that read the kernel's dumps.

#include <linux/rtnetlink.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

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

} // namespace netlink
