#pragma once

#include "bootp/address.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace bootp {

// An Ethernet hardware address, as a request's chaddr and the PC's
// neighbour table give it.
using HardwareAddress = std::array<std::uint8_t, 6>;

// "3c:52:82:aa:bb:cc".
std::string hardwareText(const HardwareAddress& address);

// The box's own hardware address in a request (chaddr, hlen long), where it
// is an Ethernet one.
std::optional<HardwareAddress> hardwareOf(std::span<const std::uint8_t> request);

// Which other devices answer for the address handed out, as the PC's
// neighbour table said when it was handed out, and what the operator
// allowed. A reply to a box that is none of them would put two devices on
// one address.
class AddressHolders {
public:
    // ADDRESS is held by HOLDERS (none: no device answered for it); ROUTER:
    // the link's router, whose address one of them holds too (a router
    // that answers for addresses not its own, by proxy ARP), or 0.
    void found(TAddressBytes address, std::vector<HardwareAddress> holders,
               std::uint32_t router = 0);
    // Nothing is known of ADDRESS's holders: a probe that could not ask.
    void unknown(TAddressBytes address);

    // The devices that answered for ADDRESS; none where none did, or where
    // it was not asked.
    const std::vector<HardwareAddress>& holders(TAddressBytes address) const;
    // The router among them, or 0.
    std::uint32_t router(TAddressBytes address) const;

    // A box that sent REQUEST may get ADDRESS: no other device answers for
    // it, or the box itself is the one that does, or the operator allowed
    // it while the same devices hold it.
    bool mayHandOut(TAddressBytes address, std::span<const std::uint8_t> request) const;

    // The operator hands ADDRESS out although its holders, as they are now,
    // answer for it.
    void allow(TAddressBytes address);

private:
    struct Known {
        TAddressBytes address{};
        std::vector<HardwareAddress> holders;
        std::uint32_t router = 0;
        bool operator==(const Known&) const = default;
    };
    std::optional<Known> known_;
    std::optional<Known> allowed_;
};

} // namespace bootp
