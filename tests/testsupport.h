#pragma once

// Small fakes that the tests share: a log that keeps its lines, endpoints
// that hold a datagram in memory or cannot reach any destination, and a
// local-address query with a fixed answer.

#include "bootp/messagelog.h"
#include "net/datagramendpoint.h"
#include "net/nmudp.h"
#include "net/powersock.h"

#include <QByteArray>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <string>
#include <vector>

class LinesLog : public MessageLog {
public:
    void append(std::string_view line) override { lines.emplace_back(line); }
    std::vector<std::string> lines;
};

// The real endpoint, but every destination it is given is replaced by one
// that no datagram can go to.
class UnusableDestination : public DatagramEndpoint {
public:
    explicit UnusableDestination(TNMUDP& udp) : udp_(udp) {}
    std::size_t read(std::span<std::uint8_t> buffer) override { return udp_.read(buffer); }
    void setRemoteHost(const std::string&) override { udp_.setRemoteHost("0.0.0.0"); }
    void send(std::span<const std::uint8_t> bytes) override { udp_.send(bytes); }

private:
    TNMUDP& udp_;
};

// One datagram held in memory; what is sent is kept.
class MemoryEndpoint : public DatagramEndpoint {
public:
    explicit MemoryEndpoint(QByteArray datagram) : datagram_(std::move(datagram)) {}
    std::size_t read(std::span<std::uint8_t> buffer) override
    {
        const std::size_t count = std::min(buffer.size(), std::size_t(datagram_.size()));
        std::copy_n(datagram_.begin(), count, buffer.begin());
        return count;
    }
    void setRemoteHost(const std::string& host) override { remoteHost = host; }
    void send(std::span<const std::uint8_t> bytes) override
    {
        sent.emplace_back(bytes.begin(), bytes.end());
    }

    std::string remoteHost;
    std::vector<std::vector<std::uint8_t>> sent;

private:
    QByteArray datagram_;
};

// A local-address query with a fixed answer, or none.
class FixedPowersock : public TPowersock {
public:
    explicit FixedPowersock(std::string answer) : answer(std::move(answer)) {}
    void LocalIP(Found found, Failed failed) override
    {
        const auto reply = [=, this] {
            if (answer.empty())
                failed("No IPv4 network address found on this computer");
            else
                found(answer);
        };
        if (delay == 0)
            reply();
        else
            QTimer::singleShot(delay, this, reply);
    }
    std::string answer;
    // Milliseconds until the answer, as a slow name server takes.
    int delay = 0;
};
