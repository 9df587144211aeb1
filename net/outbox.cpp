#include "net/outbox.h"

#include <algorithm>

void Outbox::add(std::span<const std::uint8_t> bytes, std::uint32_t address, std::uint16_t port,
                 int interfaceIndex, SendReceiver& receiver)
{
    const int slot = count_++;
    receivers_[slot] = &receiver;
    refused_[slot] = false;
    std::uint8_t* room = bytes_.get() + slot * bytesPerDatagram;
    std::copy(bytes.begin(), bytes.end(), room);
    DatagramSocket::Outgoing& datagram = datagrams_[slot];
    datagram.bytes = {room, bytes.size()};
    datagram.address = address;
    datagram.port = port;
    datagram.interfaceIndex = interfaceIndex;
}

void Outbox::refuse(std::string_view failure, SendReceiver& receiver)
{
    const int slot = count_++;
    receivers_[slot] = &receiver;
    refused_[slot] = true;
    datagrams_[slot].failure.assign(failure);
}

// Each run of datagrams between those refused goes to the system at once;
// there is a socket whenever one was not refused.
void Outbox::sendWaiting(DatagramSocket* socket)
{
    int first = sent_;
    while (first < count_) {
        int end = first;
        while (end < count_ && !refused_[end])
            ++end;
        if (end > first)
            socket->send(std::span(datagrams_).subspan(first, end - first));
        first = end == first ? end + 1 : end;
    }
    sent_ = count_;
}

void Outbox::settle(const std::unique_ptr<DatagramSocket>& socket)
{
    while (told_ < count_) {
        if (sent_ < count_)
            sendWaiting(socket.get());
        const int slot = told_++;
        receivers_[slot]->sent(datagrams_[slot].failure);
    }
    count_ = sent_ = told_ = 0;
}
