// A batch sent one datagram a call, for the systems that have no call for a
// batch (Windows, Qt's sockets); Linux sends a batch with one system call.
#include "net/datagramsocket.h"

void DatagramSocket::send(std::span<Outgoing> datagrams)
{
    for (Outgoing& datagram : datagrams) {
        try {
            send(datagram.bytes, datagram.address, datagram.port, datagram.interfaceIndex);
            datagram.failure.clear();
        } catch (const UDPSockError& error) {
            datagram.failure = error.what();
        }
    }
}
