#pragma once

// The endpoint's socket as each system gives it: one file per system
// (datagramsocket_linux.cpp, datagramsocket_windows.cpp, datagramsocket_qt.cpp),
// chosen in net/CMakeLists.txt. This header is the same for all of them.

#include "net/datagramendpoint.h"
#include "net/portrefused.h"

#include <QObject>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

// Room for one batch of datagrams, made once and read into again and again,
// so that taking a datagram allocates nothing.
class DatagramBatch {
public:
    static constexpr int capacity = 64;
    // Any UDP payload fits whole. The pages are left untouched until a
    // datagram lands there, so room for large ones costs little memory.
    static constexpr std::size_t bytesPerDatagram = 65536;

    struct Received {
        std::size_t size = 0;
        Arrival arrival;
    };

    DatagramBatch()
        : bytes_(std::make_unique_for_overwrite<std::uint8_t[]>(capacity * bytesPerDatagram))
    {
    }

    std::span<std::uint8_t> room(int slot)
    {
        return {bytes_.get() + static_cast<std::size_t>(slot) * bytesPerDatagram, bytesPerDatagram};
    }
    std::array<Received, capacity> received{};

private:
    std::unique_ptr<std::uint8_t[]> bytes_;
};

// One IPv4 UDP socket: its reads wait only when asked to and then briefly,
// its sends never, it may broadcast and has a large receive buffer, whether
// it was bound here or handed over bound.
class DatagramSocket : public QObject {
    Q_OBJECT

public:
    // Asked of the system so that a burst of requests waits instead of being
    // dropped; the system may grant less (net.core.rmem_max on Linux).
    static constexpr int receiveBufferBytes = 4 * 1024 * 1024;

    // Binds on all IPv4 addresses, without sharing the port; throws
    // PortRefused.
    static std::unique_ptr<DatagramSocket> bind(int port);
    // Takes over a bound socket; throws PortRefused, and leaves the
    // descriptor to the caller then.
    static std::unique_ptr<DatagramSocket> adopt(std::intptr_t descriptor, int port);

    // How this system's sockets are best read, as its platform file says.
    struct Habits {
        // The system hands a program its posted messages (socket
        // notifications among them) before keyboard and mouse input, so
        // that a socket read again at once would keep the operator waiting.
        bool inputWaitsBehindSockets;
        // The most one receive() takes: a read that takes fewer found
        // nothing more waiting.
        int datagramsPerRead;
        // How long receiveNext() waits for the next datagram, where that
        // costs less than a round of the event loop; zero where it does not.
        std::chrono::microseconds nextDatagramWait;
        // The socket may stay watched after a wake-up that ended with more
        // waiting: its notifier fires again, and the event loop gives the
        // rest their turn before it does.
        bool watchedThroughBatches;
    };
    static const Habits habits;

    ~DatagramSocket() override;

    int localPort() const;

    // Takes what is waiting, up to habits.datagramsPerRead, without
    // blocking, and says how many datagrams it took.
    int receive(DatagramBatch& batch);

    // The same once nothing waited: waits for the next datagram first, at
    // most habits.nextDatagramWait (as the system's clock rounds it).
    int receiveNext(DatagramBatch& batch);

    // Sends one datagram without waiting, out of the interface with index
    // INTERFACEINDEX whatever the routes say (0: where the routes send it); throws
    // UDPSockError (Transmission) with the system's words when the system
    // refuses it.
    void send(std::span<const std::uint8_t> bytes, std::uint32_t address, std::uint16_t port,
              int interfaceIndex = 0);

    // One datagram of a batch, and once sent whether the system took it.
    struct Outgoing {
        std::span<const std::uint8_t> bytes;
        std::uint32_t address = 0;
        std::uint16_t port = 0;
        int interfaceIndex = 0;
        // Empty once the system took it whole; else why not, in its words.
        std::string failure;
    };
    // Sends each datagram in turn as send() does, with one system call for
    // all where the system has one; a datagram the system refuses is not
    // tried again. (Alike datagrams that the system refuses to take as one
    // go one by one, each with its own answer.)
    void send(std::span<Outgoing> datagrams);

    // While not watching, readable() stays silent.
    void setWatching(bool watching);

    // What the system holds for this socket, for tests and benchmarks.
    struct Settings {
        // The longest a read can wait; sends never wait.
        std::chrono::microseconds readWait = std::chrono::microseconds::max();
        bool broadcast = false;
        int receiveBufferBytes = 0;
        // Each datagram read gives the index of the interface it came in on
        // (IP_PKTINFO).
        bool arrivalInterface = false;
    };
    Settings settings() const;

signals:
    void readable();

private:
    struct System;
    explicit DatagramSocket(std::unique_ptr<System> system);
    std::unique_ptr<System> system_;
};
