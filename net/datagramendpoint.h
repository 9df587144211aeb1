#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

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

// What the responder needs of a UDP endpoint while it handles the datagram
// that was just announced.
class DatagramEndpoint {
public:
    virtual ~DatagramEndpoint() = default;

    // Copies the announced datagram into the buffer, at most its size, and
    // yields the number of bytes taken.
    virtual std::size_t read(std::span<std::uint8_t> buffer) = 0;

    // Destination of the next sends: a dotted address or a host name.
    virtual void setRemoteHost(const std::string& host) = 0;

    // Sends the bytes as one datagram to the remote host and port; throws
    // UDPSockError when there is no usable destination or the system refuses.
    virtual void send(std::span<const std::uint8_t> bytes) = 0;
};
