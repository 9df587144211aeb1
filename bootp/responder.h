#pragma once

#include "bootp/address.h"
#include "bootp/messagelog.h"
#include "net/datagramendpoint.h"

#include <optional>
#include <string>

namespace bootp {

constexpr std::string_view requestLine = "Box requests IP address... ";

// Answers every datagram announced by the endpoint with the one reply that
// assigns newIP, broadcast to the /24 of newIP. Both addresses are read at
// each datagram, so an address applied by the operator counts from the next.
class Responder {
public:
    Responder(DatagramEndpoint& endpoint, MessageLog& log, const TAddressBytes& newIP,
              const TAddressBytes& serverIP)
        : endpoint_(endpoint), log_(log), newIP_(newIP), serverIP_(serverIP)
    {
    }

    enum class Outcome { Answered, SendFailed };

    // Handles the datagram just announced, to its end, and says how it went.
    Outcome answerDatagram();

private:
    // The assignment line, made again only when newIP changes.
    const std::string& assignmentFor(TAddressBytes newIP);

    DatagramEndpoint& endpoint_;
    MessageLog& log_;
    const TAddressBytes& newIP_;
    const TAddressBytes& serverIP_;
    std::optional<TAddressBytes> assigned_;
    std::string assignment_;
};

// The /24 broadcast address of an address: octet 3 set to 255.
TAddressBytes broadcastFor(TAddressBytes address);

// The address first offered to the box: the server's next, with .255
// wrapping round to .1.
TAddressBytes proposalFor(TAddressBytes serverIP);

std::string assignmentLine(TAddressBytes address);

} // namespace bootp
