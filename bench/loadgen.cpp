// The box side of the benchmarks: pure BOOTP requests, each with its own xid,
// broadcast to port 67 from port 68, and the replies matched by xid and
// chaddr. Linux only, like the lab it runs in.
//
//   loadgen closed --window W --seconds S [--total N] [--watch A]
//                                                       W requests in flight, for S seconds
//                                                       or until N were sent
//   loadgen burst --count N                             N requests at once
//   loadgen flood --rate R --seconds S                  R requests a second
//   loadgen now                                         the monotonic clock, in seconds
//
// Requests go to --to (default 192.168.1.255, the lab's subnet). With
// several in flight, the requests that replace a batch of replies go as one
// datagram that the system cuts into them (--batch cut, the default), or
// with one sendmmsg (--batch each).
// Prints one line of key=value pairs.

#include "bench/cutsend.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::array<std::uint8_t, 6> boxMac = {0x02, 0x42, 0x53, 0x54, 0x00, 0x01};
constexpr std::size_t requestLength = 300;
constexpr std::uint32_t slots = 1u << 20; // xids in flight are told apart modulo this
constexpr auto lostAfter = std::chrono::milliseconds(500);

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

[[noreturn]] void die(const char* what)
{
    std::fprintf(stderr, "loadgen: %s: %s\n", what, std::strerror(errno));
    std::exit(2);
}

struct Options {
    std::string mode;
    int window = 1;
    double seconds = 3;
    long count = 10000;
    long total = 0; // closed loop: no limit
    double rate = 10000;
    std::optional<in_addr> watch;
    in_addr to{};
    bool cutBatches = true;
};

in_addr address(const char* text)
{
    in_addr parsed{};
    if (inet_pton(AF_INET, text, &parsed) != 1) {
        std::fprintf(stderr, "loadgen: not an address: %s\n", text);
        std::exit(2);
    }
    return parsed;
}

Options parse(int argc, char** argv)
{
    Options options;
    options.to = address("192.168.1.255"); // the lab's subnet; the box side has no default route
    if (argc < 2) {
        std::fprintf(stderr, "usage: loadgen closed|burst|flood|now [options]\n");
        std::exit(2);
    }
    options.mode = argv[1];
    for (int i = 2; i < argc; i += 2) {
        const std::string_view flag = argv[i];
        if (i + 1 == argc) {
            std::fprintf(stderr, "loadgen: %s needs a value\n", argv[i]);
            std::exit(2);
        }
        const char* value = argv[i + 1];
        if (flag == "--window")
            options.window = std::atoi(value);
        else if (flag == "--seconds")
            options.seconds = std::atof(value);
        else if (flag == "--total")
            options.total = std::atol(value);
        else if (flag == "--count")
            options.count = std::atol(value);
        else if (flag == "--rate")
            options.rate = std::atof(value);
        else if (flag == "--watch")
            options.watch = address(value);
        else if (flag == "--to")
            options.to = address(value);
        else if (flag == "--batch" &&
                 (std::string_view(value) == "cut" || std::string_view(value) == "each"))
            options.cutBatches = std::string_view(value) == "cut";
        else {
            // A flag misspelt must not run a measurement with the defaults.
            std::fprintf(stderr, "loadgen: unknown option %s\n", argv[i]);
            std::exit(2);
        }
    }
    return options;
}

class Box {
public:
    Box()
    {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        if (fd_ < 0)
            die("socket");
        const int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // Replies of a whole burst must fit while they wait to be read.
        const int buffer = 16 * 1024 * 1024;
        if (setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer) != 0)
            setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(68);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
            die("bind port 68");
        setTimeout(std::chrono::milliseconds(50));

        request_.fill(0);
        request_[0] = 1; // BOOTREQUEST
        request_[1] = 1; // Ethernet
        request_[2] = 6;
        request_[10] = 0x80; // broadcast flag
        std::copy(boxMac.begin(), boxMac.end(), request_.begin() + 28);
        const std::uint8_t cookie[] = {99, 130, 83, 99, 255};
        std::copy(std::begin(cookie), std::end(cookie), request_.begin() + 236);
        sentAt_.resize(slots);
    }
    ~Box() { close(fd_); }

    void setTimeout(std::chrono::microseconds timeout)
    {
        timeval tv{static_cast<time_t>(timeout.count() / 1000000),
                   static_cast<suseconds_t>(timeout.count() % 1000000)};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }

    void send()
    {
        stamp(request_);
        const sockaddr_in server = serverAddress();
        while (sendto(fd_, request_.data(), request_.size(), 0,
                      reinterpret_cast<const sockaddr*>(&server), sizeof server) < 0) {
            if (errno != ENOBUFS && errno != EAGAIN)
                die("sendto");
            ++sendRetries;
        }
        ++sent;
    }

    // COUNT requests with one system call for each batch of them, so that
    // with many in flight the box side costs less per request than any
    // responder and is not what a measurement runs into. Cut from one
    // datagram, a batch reaches the responder whole: with sendmmsg, a
    // responder on the same core woken by the first request may run before
    // the rest are sent, and take them a few at a time.
    void send(int count)
    {
        const sockaddr_in server = serverAddress();
        while (count > 0) {
            const int n = std::min(count, batch);
            for (int i = 0; i < n; ++i) {
                requests_[i] = request_;
                stamp(requests_[i]);
                vectors_[i] = {requests_[i].data(), requests_[i].size()};
                headers_[i] = {};
                headers_[i].msg_hdr.msg_name = const_cast<sockaddr_in*>(&server);
                headers_[i].msg_hdr.msg_namelen = sizeof server;
                headers_[i].msg_hdr.msg_iov = &vectors_[i];
                headers_[i].msg_hdr.msg_iovlen = 1;
            }
            if (n > 1 && cutBatches && sendCut(server, n)) {
                sent += n;
                count -= n;
                continue;
            }
            for (int done = 0; done < n;) {
                const int taken = sendmmsg(fd_, headers_.data() + done, n - done, 0);
                if (taken < 0) {
                    if (errno != ENOBUFS && errno != EAGAIN)
                        die("sendmmsg");
                    ++sendRetries;
                    continue;
                }
                done += taken;
            }
            sent += n;
            count -= n;
        }
    }

    // The first N requests as one datagram for the system to cut (UDP_SEGMENT);
    // false, and no more tries, where it cannot.
    bool sendCut(const sockaddr_in& server, int n)
    {
        msghdr message{};
        message.msg_name = const_cast<sockaddr_in*>(&server);
        message.msg_namelen = sizeof server;
        message.msg_iov = vectors_.data();
        message.msg_iovlen = static_cast<std::size_t>(n);
        cutsend::Control control;
        cutsend::askToCut(message, control, static_cast<std::uint16_t>(request_.size()));
        while (sendmsg(fd_, &message, 0) < 0) {
            if (errno != ENOBUFS && errno != EAGAIN) {
                std::fprintf(stderr, "loadgen: the system does not cut a batch (%s): sendmmsg\n",
                             std::strerror(errno));
                cutBatches = false;
                return false;
            }
            ++sendRetries;
        }
        return true;
    }

    // Takes the replies that have arrived (waiting up to the timeout for the
    // first, unless FLAGS say otherwise); yields how many were good.
    int receive(int flags = MSG_WAITFORONE)
    {
        std::array<std::array<std::uint8_t, 1500>, batch> buffers;
        std::array<iovec, batch> vectors;
        std::array<mmsghdr, batch> messages{};
        for (int i = 0; i < batch; ++i) {
            vectors[i] = {buffers[i].data(), buffers[i].size()};
            messages[i].msg_hdr.msg_iov = &vectors[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        const int count = recvmmsg(fd_, messages.data(), batch, flags, nullptr);
        lastRead_ = std::max(count, 0);
        if (count < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                return 0;
            die("recvmmsg");
        }
        const Clock::time_point now = Clock::now();
        int good = 0;
        for (int i = 0; i < count; ++i)
            good += judge(buffers[i].data(), messages[i].msg_len, now);
        return good;
    }

    int lastRead() const { return lastRead_; }

    // Reads until a read finds nothing within the timeout.
    void drain()
    {
        do
            receive();
        while (lastRead_ > 0);
    }

    long sent = 0;
    long answered = 0;
    long wrong = 0;
    long late = 0; // too old to be told apart from a newer request's
    long sendRetries = 0;
    std::vector<double> latencies;
    in_addr to{};
    bool cutBatches = true;
    std::optional<in_addr> watch;
    std::optional<Clock::time_point> watchSeen;
    std::uint32_t nextXid_ = 1;

private:
    static constexpr int batch = 64;

    // Gives the request the next xid, and notes when it went.
    void stamp(std::array<std::uint8_t, requestLength>& request)
    {
        const std::uint32_t xid = nextXid_++;
        const std::uint32_t wire = htonl(xid);
        std::memcpy(request.data() + 4, &wire, 4);
        sentAt_[xid % slots] = Clock::now();
    }

    sockaddr_in serverAddress() const
    {
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(67);
        server.sin_addr = to;
        return server;
    }

    int judge(const std::uint8_t* reply, std::size_t length, Clock::time_point now)
    {
        if (length < 300 || reply[0] != 2 ||
            !std::equal(boxMac.begin(), boxMac.end(), reply + 28)) {
            ++wrong;
            return 0;
        }
        std::uint32_t wire;
        std::memcpy(&wire, reply + 4, 4);
        const std::uint32_t xid = ntohl(wire);
        if (xid == 0 || xid >= nextXid_) {
            ++wrong;
            return 0;
        }
        if (nextXid_ - xid > slots) {
            ++late;
            return 0;
        }
        Clock::time_point& sentAt = sentAt_[xid % slots];
        if (sentAt == Clock::time_point{}) { // answered twice
            ++wrong;
            return 0;
        }
        latencies.push_back(seconds(now - sentAt));
        sentAt = {};
        ++answered;
        if (watch && !watchSeen && std::memcmp(reply + 16, &*watch, 4) == 0)
            watchSeen = now;
        return 1;
    }
    int fd_ = -1;
    int lastRead_ = 0; // replies the last read took, good or not
    std::array<std::uint8_t, requestLength> request_{};
    std::array<std::array<std::uint8_t, requestLength>, batch> requests_{};
    std::array<iovec, batch> vectors_{};
    std::array<mmsghdr, batch> headers_{};
    std::vector<Clock::time_point> sentAt_;
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at),
                     values.end());
    return values[at];
}

void report(const Box& box, double elapsed, const Options& options)
{
    std::printf("mode=%s sent=%ld answered=%ld lost=%ld wrong=%ld late=%ld replies_per_s=%.0f "
                "p50_us=%.0f p99_us=%.0f",
                options.mode.c_str(), box.sent, box.answered, box.sent - box.answered, box.wrong,
                box.late, static_cast<double>(box.answered) / elapsed,
                percentile(box.latencies, 0.5) * 1e6, percentile(box.latencies, 0.99) * 1e6);
    if (box.watch)
        std::printf(" watch_seen=%.6f",
                    box.watchSeen ? seconds(box.watchSeen->time_since_epoch()) : -1.0);
    std::printf("\n");
}

// W requests in flight; one that goes unanswered is replaced after a while,
// and counted as lost.
void closedLoop(Box& box, const Options& options)
{
    box.watch = options.watch;
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(options.seconds));
    box.send(options.window);
    Clock::time_point lastProgress = Clock::now();
    const auto more = [&] { return options.total == 0 || box.sent < options.total; };
    while (Clock::now() < end && more()) {
        const int good = box.receive();
        const Clock::time_point now = Clock::now();
        if (good > 0)
            lastProgress = now;
        long toSend = good;
        if (good == 0 && now - lastProgress > lostAfter) {
            toSend = options.window; // the window was lost: start it again
            lastProgress = now;
        }
        if (now >= end)
            toSend = 0;
        if (options.total > 0)
            toSend = std::min(toSend, options.total - box.sent);
        box.send(static_cast<int>(toSend));
    }
    const double elapsed = seconds(Clock::now() - start);
    // Late replies to what is still in flight count, but no new requests.
    box.setTimeout(std::chrono::milliseconds(100));
    box.drain();
    report(box, elapsed, options);
}

void burst(Box& box, const Options& options)
{
    const Clock::time_point start = Clock::now();
    for (long i = 0; i < options.count; ++i)
        box.send();
    box.setTimeout(std::chrono::milliseconds(1000));
    while (box.answered < box.sent && (box.receive() > 0 || box.lastRead() > 0)) {
    }
    report(box, seconds(Clock::now() - start), options);
}

void flood(Box& box, const Options& options)
{
    box.watch = options.watch;
    box.setTimeout(std::chrono::microseconds(100));
    const Clock::time_point start = Clock::now();
    const auto total = static_cast<long>(options.rate * options.seconds);
    while (box.sent < total) {
        const double due = static_cast<double>(box.sent) / options.rate;
        if (seconds(Clock::now() - start) < due) {
            box.receive();
            continue;
        }
        box.send();
        // Behind the rate, what has arrived is still read now and then, so
        // that replies do not pile up unread until they are too old to be
        // told from the replies to newer requests.
        if (box.sent % 64 == 0)
            box.receive(MSG_DONTWAIT);
    }
    const double sending = seconds(Clock::now() - start);
    box.setTimeout(std::chrono::milliseconds(200));
    box.drain();
    report(box, options.seconds, options);
    // A rate the box could not keep is not the rate measured.
    if (sending > options.seconds * 1.05)
        std::fprintf(stderr, "loadgen: %.0f requests a second asked, %.0f sent\n", options.rate,
                     static_cast<double>(box.sent) / sending);
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = parse(argc, argv);
    if (options.mode == "now") {
        std::printf("%.6f\n", seconds(Clock::now().time_since_epoch()));
        return 0;
    }
    Box box;
    box.to = options.to;
    box.cutBatches = options.cutBatches;
    if (options.mode == "closed")
        closedLoop(box, options);
    else if (options.mode == "burst")
        burst(box, options);
    else if (options.mode == "flood")
        flood(box, options);
    else {
        std::fprintf(stderr, "loadgen: no mode '%s'\n", options.mode.c_str());
        return 2;
    }
    return 0;
}
