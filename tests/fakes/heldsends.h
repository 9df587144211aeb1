#pragma once

// An endpoint that sends a batch at once: the datagrams handed over wait
// until settle(), which tells each, in the order handed over, whether the
// system took it, as the pattern it was made with says.

#include "net/datagramendpoint.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

class HeldSends : public DatagramEndpoint {
public:
    // The system takes the n-th datagram when takes[n] is true; past the
    // pattern's end, every one.
    explicit HeldSends(std::vector<bool> takes) : takes_(std::move(takes)) {}

    // The datagram that is announced next.
    void announce(std::vector<std::uint8_t> datagram, Arrival arrival)
    {
        datagram_ = std::move(datagram);
        arrival_ = arrival;
    }

    std::size_t read(std::span<std::uint8_t> buffer) override
    {
        const std::size_t count = std::min(buffer.size(), datagram_.size());
        std::copy_n(datagram_.begin(), count, buffer.begin());
        return count;
    }
    Arrival arrival() const override { return arrival_; }
    void setRemoteHost(const std::string&) override {}
    void setSendInterface(int) override {}
    void send(std::span<const std::uint8_t> bytes, SendReceiver& receiver) override
    {
        held_.push_back({{bytes.begin(), bytes.end()}, &receiver});
    }
    void settle() override
    {
        for (auto& [bytes, receiver] : std::exchange(held_, {})) {
            const bool taken = next_ >= takes_.size() || takes_[next_];
            ++next_;
            if (taken)
                sent.push_back(std::move(bytes));
            receiver->sent(taken ? "" : "No buffer space available");
        }
    }

    std::size_t held() const { return held_.size(); }
    std::vector<std::vector<std::uint8_t>> sent; // what the system took

private:
    struct Held {
        std::vector<std::uint8_t> bytes;
        SendReceiver* receiver;
    };
    std::vector<bool> takes_;
    std::size_t next_ = 0;
    std::vector<Held> held_;
    std::vector<std::uint8_t> datagram_;
    Arrival arrival_;
};
