#pragma once

#include "bootp/address.h"
#include "bootp/messagelog.h"
#include "bootp/servedlink.h"
#include "net/datagramendpoint.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace bootp {

constexpr std::string_view requestLine = "Box requests IP address... ";

// Answers every datagram announced by the endpoint with the one reply that
// assigns newIP, broadcast to the /24 of newIP. Both addresses are read at
// each datagram, so an address applied by the operator counts from the next.
// Given the served link, it answers the datagrams of that link alone, out of
// that link, with the PC's address there.
//
// The endpoint may send a batch of replies at once: each request's lines are
// logged once the endpoint says whether its reply went out, in the order the
// requests came, and at the latest when the responder goes away.
class Responder final : private SendReceiver {
public:
    // NotServed: it came by another link, and nothing was logged or sent.
    enum class Outcome { Answered, SendFailed, NotServed };

    // How many bytes of a request its outcome carries: up to the end of
    // chaddr, the box's hardware address.
    static constexpr std::size_t requestHead = 44;

    struct Handled {
        Outcome outcome;
        std::span<const std::uint8_t> request; // its first bytes; none when NotServed
        TAddressBytes newIP;                   // the address its reply assigned
        int interfaceIndex;                    // the link it came in on
        const std::string& sendFailure;        // why its reply did not go out
    };
    // Told of each request handled, in the order the requests came.
    using Observer = std::function<void(const Handled&)>;

    Responder(DatagramEndpoint& endpoint, MessageLog& log, const TAddressBytes& newIP,
              const TAddressBytes& serverIP, ServedLink* servedLink = nullptr,
              Observer observer = {})
        : endpoint_(endpoint), log_(log), newIP_(newIP), serverIP_(serverIP),
          servedLink_(servedLink), observer_(std::move(observer))
    {
    }
    ~Responder();
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;

    // Handles the datagram just announced: hands its reply to the endpoint,
    // or, for another link's, tells the observer so in its turn.
    void answerDatagram();

    // Why the last reply that failed could not go out, in the system's words.
    const std::string& sendFailure() const { return sendFailure_; }

private:
    void sent(std::string_view failure) override;
    void tellDone();

    // The assignment line, made again only when newIP changes.
    const std::string& assignmentFor(TAddressBytes newIP);
    // The destination's text likewise.
    const std::string& destinationFor(TAddressBytes destination);

    DatagramEndpoint& endpoint_;
    MessageLog& log_;
    const TAddressBytes& newIP_;
    const TAddressBytes& serverIP_;
    ServedLink* servedLink_;
    Observer observer_;
    std::string sendFailure_;
    std::optional<TAddressBytes> assigned_;
    std::string assignment_;
    std::optional<TAddressBytes> destination_;
    std::string destinationText_;

    // The requests not told yet, oldest first, in a ring that is settled
    // before it overflows.
    struct Request {
        bool awaitingSend = false;
        Outcome outcome{};
        TAddressBytes newIP{};
        int interfaceIndex = 0;
        std::array<std::uint8_t, requestHead> head{};
        std::size_t headLength = 0;
        std::string failure;
    };
    static constexpr std::size_t ringSize = 64;
    std::array<Request, ringSize> requests_;
    std::size_t first_ = 0;
    std::size_t waiting_ = 0;
    Request& push();
};

std::string assignmentLine(TAddressBytes address);

} // namespace bootp
