#pragma once

#include "net/datagramendpoint.h"
#include "net/datagramsocket.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

// The datagrams handed over while a batch is announced, in the order handed
// over: copied into room of their own, sent to the system together once the
// batch is done, and each receiver told in that order whether its datagram
// went out.
class Outbox {
public:
    static constexpr int capacity = DatagramBatch::capacity;
    // A reply fits; a larger datagram is sent at once.
    static constexpr std::size_t bytesPerDatagram = 1024;

    bool full() const { return count_ == capacity; }
    // Takes a copy of BYTES, at most bytesPerDatagram, to go to ADDRESS and
    // PORT by the link INTERFACEINDEX (0: the routes' choice).
    void add(std::span<const std::uint8_t> bytes, std::uint32_t address, std::uint16_t port,
             int interfaceIndex, SendReceiver& receiver);
    // One that cannot go anywhere: its receiver is told FAILURE in its turn.
    void refuse(std::string_view failure, SendReceiver& receiver);

    // Sends what waits and tells each receiver now, through the socket as
    // SOCKET holds it at each send. A receiver may hand over more, or settle
    // again, while it is told: the datagrams it hands over go after those
    // told, and a settle from within finishes the round.
    void settle(const std::unique_ptr<DatagramSocket>& socket);

private:
    void sendWaiting(DatagramSocket* socket);

    std::unique_ptr<std::uint8_t[]> bytes_ =
        std::make_unique<std::uint8_t[]>(capacity * bytesPerDatagram);
    std::array<DatagramSocket::Outgoing, capacity> datagrams_;
    std::array<SendReceiver*, capacity> receivers_{};
    std::array<bool, capacity> refused_{}; // refused before the system saw it
    // Of the first count_, sent_ have gone to the system and told_ have had
    // their outcome told.
    int count_ = 0;
    int sent_ = 0;
    int told_ = 0;
};
