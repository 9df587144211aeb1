#pragma once

// The real endpoint, but every destination it is given is replaced by one
// that no datagram can go to.

#include "net/datagramendpoint.h"
#include "net/nmudp.h"

#include <cstdint>
#include <span>
#include <string>

class UnusableDestination : public DatagramEndpoint {
public:
    explicit UnusableDestination(TNMUDP& udp) : udp_(udp) {}
    std::size_t read(std::span<std::uint8_t> buffer) override { return udp_.read(buffer); }
    Arrival arrival() const override { return udp_.arrival(); }
    void setRemoteHost(const std::string&) override { udp_.setRemoteHost("0.0.0.0"); }
    void setSendInterface(int interfaceIndex) override { udp_.setSendInterface(interfaceIndex); }
    void send(std::span<const std::uint8_t> bytes, SendReceiver& receiver) override
    {
        udp_.send(bytes, receiver);
    }
    void settle() override { udp_.settle(); }

private:
    TNMUDP& udp_;
};
