/*
 * Remembers which devices answer for one address and decides whether a requesting box may still be
 * given it. found and unknown update the knowledge, allow copies it as the operator's consent, and
 * mayHandOut compares the two with the box's own hardware address. Only the latest address is kept
 * on each side, so a call for another address replaces the earlier entry.
 */
#include "bootp/holders.h"

#include <algorithm>

namespace bootp {

namespace {

const std::vector<HardwareAddress> none;

} // namespace

std::string hardwareText(const HardwareAddress& address)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t octet : address) {
        if (!text.empty())
            text += ':';
        text += digits[octet >> 4];
        text += digits[octet & 0xf];
    }
    return text;
}

std::optional<HardwareAddress> hardwareOf(std::span<const std::uint8_t> request)
{
    constexpr std::size_t hlen = 2, chaddr = 28;
    HardwareAddress address{};
    if (request.size() < chaddr + address.size() || request[hlen] != address.size())
        return std::nullopt;
    std::copy_n(request.begin() + chaddr, address.size(), address.begin());
    return address;
}

void AddressHolders::found(TAddressBytes address, std::vector<HardwareAddress> holders,
                           std::uint32_t router)
{
    // Sorted and without duplicates, so that mayHandOut can compare two lists as sets, whatever
    // order the devices answered in.
    std::ranges::sort(holders);
    holders.erase(std::unique(holders.begin(), holders.end()), holders.end());
    const std::uint32_t among = holders.empty() ? 0 : router;
    known_ = Known{address, std::move(holders), among};
}

std::uint32_t AddressHolders::router(TAddressBytes address) const
{
    return known_ && known_->address == address ? known_->router : 0;
}

void AddressHolders::unknown(TAddressBytes address)
{
    if (known_ && known_->address == address)
        known_.reset();
}

const std::vector<HardwareAddress>& AddressHolders::holders(TAddressBytes address) const
{
    // The reference points into known_ or to the shared empty list, so it must not be kept across
    // a later found or unknown.
    return known_ && known_->address == address ? known_->holders : none;
}

bool AddressHolders::mayHandOut(TAddressBytes address, std::span<const std::uint8_t> request) const
{
    const std::vector<HardwareAddress>& others = holders(address);
    if (others.empty())
        return true;
    if (const auto box = hardwareOf(request);
        box && std::ranges::find(others, *box) != others.end())
        return true;
    // Consent covers exactly the devices it was given for: if a second one answers later, the
    // lists differ and the address is refused again.
    return allowed_ && allowed_->address == address && allowed_->holders == others;
}

void AddressHolders::allow(TAddressBytes address)
{
    allowed_ = Known{address, holders(address), router(address)};
}

} // namespace bootp
