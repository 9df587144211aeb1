#pragma once

#include "bootp/address.h"
#include "bootp/holders.h"
#include "net/neighbours.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <optional>
#include <vector>

class NeighbourCheck;

// Whether another device already answers for the address handed out, asked
// of the PC's neighbour table when the address is handed out, and whether
// a box answers at it once it got it. Every question to the system runs on
// a thread of its own; boxes are answered meanwhile as they always are.
class AddressCheck : public QObject {
    Q_OBJECT

public:
    // When a box is looked for at its new address, after its reply: many
    // boxes answer only once their firmware has started its network.
    static inline const std::vector<std::chrono::milliseconds> looksAfterReply{
        std::chrono::seconds(2), std::chrono::seconds(5), std::chrono::seconds(10)};

    // Asks NEIGHBOURS (the system's neighbour table where null), and looks
    // for a box at the times LOOKAFTER after its reply.
    explicit AddressCheck(NeighbourCheck* neighbours = nullptr,
                          std::vector<std::chrono::milliseconds> lookAfter = looksAfterReply,
                          QObject* parent = nullptr);

    // The devices the replies must not be given in place of.
    const bootp::AddressHolders& holders() const { return holders_; }

    // ADDRESS is handed out from now on, on link INTERFACEINDEX with the
    // router ROUTER (0: none); link 0: not on a network of the PC's, so
    // nothing is asked.
    void handingOut(TAddressBytes address, int interfaceIndex, std::uint32_t router = 0);
    // A box asked for ADDRESS while another device answers for it: the
    // devices are asked again, so that one that has gone is noticed.
    void held(TAddressBytes address);
    // The operator hands ADDRESS out all the same, while the same devices
    // answer for it.
    void allow(TAddressBytes address);
    // BOX was given ADDRESS: it is looked for there a few times.
    void answered(TAddressBytes address, const bootp::HardwareAddress& box);

signals:
    // What the neighbour table says of ADDRESS's holders, now known.
    void holdersFound(TAddressBytes address);
    // BOX answers at ADDRESS, or did not within the last look (ANSWERS false).
    void boxSeen(TAddressBytes address, const bootp::HardwareAddress& box, bool answers);

private:
    void ask(TAddressBytes address);
    void neighbourSaid(std::uint32_t address, int interfaceIndex,
                       const platform::Neighbour& neighbour);
    void lookForBox();

    NeighbourCheck* neighbours_;
    const std::vector<std::chrono::milliseconds> lookAfter_;
    bootp::AddressHolders holders_;
    TAddressBytes address_{};
    int interfaceIndex_ = 0;
    std::uint32_t router_ = 0;
    bool holdersAsked_ = false; // the answer goes to holders_, not to the box's look

    // The box being looked for at its new address.
    struct Look {
        TAddressBytes address{};
        bootp::HardwareAddress box{};
        std::size_t next = 0;
        bool asking = false;
    };
    std::optional<Look> look_;
    QTimer lookTimer_;
};
