#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

// Raised when a datagram cannot be sent or the endpoint cannot be opened.
class UDPSockError : public std::runtime_error {
public:
    // No usable destination; the system refused the datagram; the endpoint
    // has no open socket; its port could not be opened (see PortRefused).
    enum class Cause { Destination, Transmission, NotOpen, Port };

    UDPSockError(Cause cause, const std::string& message)
        : std::runtime_error(message), cause_(cause)
    {
    }
    Cause cause() const { return cause_; }

private:
    Cause cause_;
};

// Where a datagram came from and how it reached this PC.
struct Arrival {
    std::uint32_t sender = 0; // the sender's IPv4 address, first octet highest
    std::uint16_t senderPort = 0;
    // The index of the interface it came in on (IP_PKTINFO's ipi_ifindex);
    // 0 when the system did not say.
    int interfaceIndex = 0;
    // The address it was sent to: a broadcast, or one of this PC's; 0 when
    // the system did not say.
    std::uint32_t localAddress = 0;
};

// Told, for each datagram it handed to an endpoint, whether the system took it.
class SendReceiver {
public:
    // The next of its datagrams went out whole (FAILURE empty), or did not,
    // and why: what it means for the box in the operator's words, then ": "
    // and the system's own words.
    virtual void sent(std::string_view failure) = 0;

protected:
    ~SendReceiver() = default;
};

// What the responder needs of a UDP endpoint while it handles the datagram
// that was just announced.
class DatagramEndpoint {
public:
    virtual ~DatagramEndpoint() = default;

    // Copies the announced datagram into the buffer, at most its size, and
    // yields the number of bytes taken.
    virtual std::size_t read(std::span<std::uint8_t> buffer) = 0;

    // Where the announced datagram came from.
    virtual Arrival arrival() const = 0;

    // Destination of the next sends: a dotted address or a host name.
    virtual void setRemoteHost(const std::string& host) = 0;

    // The index of the interface the next sends leave by, whatever the
    // routes say; 0 leaves the choice to the system's routes.
    virtual void setSendInterface(int interfaceIndex) = 0;

    // Hands the bytes over as one datagram to the remote host and port as
    // they are now. Whether it went out reaches the receiver, datagram by
    // datagram in the order handed over: before send() returns, or, where
    // the endpoint sends a batch at once, once the batch of datagrams being
    // announced has been handled, and at the latest at settle().
    virtual void send(std::span<const std::uint8_t> bytes, SendReceiver& receiver) = 0;

    // Sends what was handed over and tells each receiver now. A receiver
    // calls it before it goes away.
    virtual void settle() = 0;
};
