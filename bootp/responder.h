#pragma once

#include "bootp/address.h"
#include "bootp/messagelog.h"
#include "bootp/servedlink.h"
#include "net/datagramendpoint.h"

#include <optional>
#include <string>

namespace bootp {

constexpr std::string_view requestLine = "Box requests IP address... ";

// Answers every datagram announced by the endpoint with the one reply that
// assigns newIP, broadcast to the /24 of newIP. Both addresses are read at
// each datagram, so an address applied by the operator counts from the next.
// Given the served link, it answers the datagrams of that link alone, out of
// that link, with the PC's address there.
class Responder {
public:
    Responder(DatagramEndpoint& endpoint, MessageLog& log, const TAddressBytes& newIP,
              const TAddressBytes& serverIP, ServedLink* servedLink = nullptr)
        : endpoint_(endpoint), log_(log), newIP_(newIP), serverIP_(serverIP),
          servedLink_(servedLink)
    {
    }

    // NotServed: it came by another link, and nothing was logged or sent.
    enum class Outcome { Answered, SendFailed, NotServed };

    // Handles the datagram just announced, to its end, and says how it went.
    Outcome answerDatagram();

    // Why the last reply that failed could not go out, in the system's words.
    const std::string& sendFailure() const { return sendFailure_; }

private:
    // The assignment line, made again only when newIP changes.
    const std::string& assignmentFor(TAddressBytes newIP);

    DatagramEndpoint& endpoint_;
    MessageLog& log_;
    const TAddressBytes& newIP_;
    const TAddressBytes& serverIP_;
    ServedLink* servedLink_;
    std::string sendFailure_;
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
