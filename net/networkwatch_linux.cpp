// Platform file: changes of the networks on Linux, from a NETLINK_ROUTE
// socket subscribed to the kernel's notices of links, IPv4 addresses, IPv4
// routes and policy rules.
#include "net/networkwatch.h"

#include <QSocketNotifier>
#include <QTimer>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>

namespace {

// The subscribed socket, non-blocking; -1 when the system refuses it.
int subscribedSocket()
{
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return -1;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV4_RULE;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

struct NetworkWatch::System {
    explicit System(int fd) : fd(fd)
    {
        if (fd >= 0)
            notifier.emplace(fd, QSocketNotifier::Read);
    }
    ~System()
    {
        notifier.reset();
        if (fd >= 0)
            ::close(fd);
    }

    // Whether the kernel said anything since the last wake-up.
    bool drain();

    int fd;
    std::optional<QSocketNotifier> notifier;
    QTimer poll;
    std::array<char, 16 * 1024> buffer{};
};

bool NetworkWatch::System::drain()
{
    bool said = false;
    // A bounded number of reads: a link that flaps without end leaves the
    // rest for the next wake-up, and the event loop goes on.
    for (int read = 0; read < 256; ++read) {
        sockaddr_nl sender{};
        socklen_t senderLength = sizeof sender;
        const ssize_t received = ::recvfrom(fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                            reinterpret_cast<sockaddr*>(&sender), &senderLength);
        if (received >= 0) {
            // Another process may send to the groups; only the kernel's word counts.
            if (sender.nl_pid == 0)
                said = true;
            continue;
        }
        if (errno == EINTR)
            continue;
        // ENOBUFS: the kernel dropped notices that did not fit; what they
        // said is lost, so everything may have changed.
        if (errno == ENOBUFS) {
            said = true;
            continue;
        }
        break;
    }
    return said;
}

NetworkWatch::NetworkWatch(QObject* parent)
    : QObject(parent), system_(std::make_unique<System>(subscribedSocket()))
{
    connect(&system_->poll, &QTimer::timeout, this, &NetworkWatch::changed);
    if (!system_->notifier) {
        system_->poll.start(1000);
        return;
    }
    connect(&*system_->notifier, &QSocketNotifier::activated, this, [this] {
        if (system_->drain())
            emit changed();
    });
}

NetworkWatch::~NetworkWatch() = default;
