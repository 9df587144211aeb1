#pragma once

// One datagram held in memory; what is sent, and where to, is kept.

#include "net/datagramendpoint.h"

#include <algorithm>
#include <cstdint>
#include <ranges>
#include <span>
#include <string>
#include <vector>

class MemoryEndpoint : public DatagramEndpoint {
public:
    // Any range of bytes: a QByteArray in the tests, the raw input in the
    // fuzzers, which have no Qt.
    template <std::ranges::input_range Bytes>
    explicit MemoryEndpoint(const Bytes& datagram)
        : datagram_(std::ranges::begin(datagram), std::ranges::end(datagram))
    {
    }
    std::size_t read(std::span<std::uint8_t> buffer) override
    {
        const std::size_t count = std::min(buffer.size(), datagram_.size());
        std::copy_n(datagram_.begin(), count, buffer.begin());
        return count;
    }
    Arrival arrival() const override { return arrivedBy; }
    void setRemoteHost(const std::string& host) override { remoteHost = host; }
    void setSendInterface(int interfaceIndex) override { sendInterface = interfaceIndex; }
    // Every datagram goes out at once.
    void send(std::span<const std::uint8_t> bytes, SendReceiver& receiver) override
    {
        sent.emplace_back(bytes.begin(), bytes.end());
        sentBy.push_back(sendInterface);
        receiver.sent({});
    }
    void settle() override {}

    Arrival arrivedBy;
    std::string remoteHost;
    int sendInterface = 0;
    std::vector<std::vector<std::uint8_t>> sent;
    std::vector<int> sentBy; // the send interface of each datagram sent

private:
    std::vector<std::uint8_t> datagram_;
};
