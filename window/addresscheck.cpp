/*
 * Asks the neighbour check who holds the address being handed out, and later whether a box that
 * answered for it can be seen there. Both questions go out through ask() and come back to
 * neighbourSaid(), where holdersAsked_ and look_->asking tell which of them a reply settles.
 * handingOut() must come first, since the other steps compare against the address and interface it
 * stores.
 */
#include "window/addresscheck.h"

#include "net/neighbourcheck.h"

#include <algorithm>

AddressCheck::AddressCheck(NeighbourCheck* neighbours,
                           std::vector<std::chrono::milliseconds> lookAfter, QObject* parent)
    : QObject(parent), neighbours_(neighbours ? neighbours : new NeighbourCheck),
      lookAfter_(std::move(lookAfter))
{
    // Takes ownership: a check passed in by the caller is also deleted with this object.
    neighbours_->setParent(this);
    connect(neighbours_, &NeighbourCheck::answered, this, &AddressCheck::neighbourSaid);
    lookTimer_.setSingleShot(true);
    connect(&lookTimer_, &QTimer::timeout, this, &AddressCheck::lookForBox);
}

void AddressCheck::handingOut(TAddressBytes address, int interfaceIndex, std::uint32_t router)
{
    router_ = router;
    // What was known of the address stands until the new answer comes.
    if (address != address_ || interfaceIndex != interfaceIndex_)
        holders_.found(address, {});
    address_ = address;
    interfaceIndex_ = interfaceIndex;
    look_.reset();
    lookTimer_.stop();
    if (interfaceIndex == 0) {
        holdersAsked_ = false;
        return;
    }
    holdersAsked_ = true;
    ask(address);
}

void AddressCheck::held(TAddressBytes address)
{
    // While a question about the holders is pending, its reply serves this call too.
    if (address != address_ || interfaceIndex_ == 0 || holdersAsked_)
        return;
    holdersAsked_ = true;
    ask(address);
}

void AddressCheck::allow(TAddressBytes address)
{
    holders_.allow(address);
}

void AddressCheck::answered(TAddressBytes address, const bootp::HardwareAddress& box)
{
    if (address != address_ || interfaceIndex_ == 0)
        return;
    // A repeated answer from the same box must not restart the waits of a look still under way.
    if (look_ && look_->address == address && look_->box == box)
        return;
    if (lookAfter_.empty())
        return;
    look_ = Look{address, box};
    lookTimer_.start(lookAfter_.front());
}

void AddressCheck::ask(TAddressBytes address)
{
    neighbours_->ask(bootp::wordOf(address), interfaceIndex_);
}

void AddressCheck::lookForBox()
{
    if (!look_)
        return;
    look_->asking = true;
    ask(look_->address);
}

void AddressCheck::neighbourSaid(std::uint32_t address, int interfaceIndex,
                                 const platform::Neighbour& neighbour)
{
    // Drops a late reply about an address or interface that handingOut() has since replaced.
    if (address != bootp::wordOf(address_) || interfaceIndex != interfaceIndex_)
        return;
    using State = platform::Neighbour::State;
    if (holdersAsked_) {
        holdersAsked_ = false;
        if (neighbour.state == State::CannotAsk)
            holders_.unknown(address_);
        else if (neighbour.state == State::NoAnswer)
            holders_.found(address_, {});
        else
            // A router that answers for the address holds the router's own
            // address with the same hardware address.
            holders_.found(address_, neighbour.macs,
                           router_ != 0 && std::ranges::find(neighbour.alsoAt, router_) !=
                                               neighbour.alsoAt.end()
                               ? router_
                               : 0);
        emit holdersFound(address_);
    }
    // No return before this: one reply can settle both questions.
    if (!look_ || !look_->asking)
        return;
    look_->asking = false;
    // Copied because look_ is reset before boxSeen goes out, so a slot may start a new look.
    const Look look = *look_;
    const bool answers = neighbour.state == State::Answers &&
                         std::ranges::find(neighbour.macs, look.box) != neighbour.macs.end();
    if (answers || look.next + 1 >= lookAfter_.size() || neighbour.state == State::CannotAsk) {
        look_.reset();
        // Where the system cannot be asked, nothing is said of the box.
        if (neighbour.state != State::CannotAsk)
            emit boxSeen(look.address, look.box, answers);
        return;
    }
    ++look_->next;
    // The times in lookAfter_ count from the start, so only the difference is waited: 1, 3 and 7 s
    // give waits of 1, 2 and 4 s.
    lookTimer_.start(lookAfter_[look_->next] - lookAfter_[look_->next - 1]);
}
