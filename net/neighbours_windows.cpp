// Platform file (Windows): who answers for an address through IP Helper,
// which needs no administrator rights. ResolveIpNetEntry2 drops the table's
// entry and asks the link afresh; where it is missing, SendARP; where that
// is missing too, an empty UDP datagram makes the system ask, and the
// neighbour table (GetIpNetTable2) says what the link answered.
#include "net/neighbours.h"

#include <QString>

#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h and ws2tcpip.h, which they build on.
#include <iphlpapi.h>
#include <netioapi.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// Turns a Windows error code into a phrase that fits inside a longer message, with the number kept
// beside it. Code 67 gives "The network name cannot be found (67)" on an English system, and a
// code the system has no text for gives "error" and the number.
std::string wordsOf(DWORD error)
{
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text itself and stores its pointer in text,
    // hence the cast of a pointer to a pointer; LocalFree has to release it. IGNORE_INSERTS is
    // needed because no arguments are passed for placeholders such as %1.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString words = length ? QString::fromWCharArray(text, length).trimmed() : QString();
    if (text)
        LocalFree(text);
    // System messages end in a full stop and a line break. The trim above has to come first, or
    // the line break would hide the stop from this loop.
    while (words.endsWith(u'.'))
        words.chop(1);
    const QString code = QString::number(error);
    return (words.isEmpty() ? "error " + code : words + " (" + code + ')').toStdString();
}

// Expects host byte order, so the top byte comes first: 0x0a000102 becomes 10.0.1.2. Callers
// holding a network-order value convert it with ntohl before the call.
std::string addressText(std::uint32_t address)
{
    return std::to_string(address >> 24) + '.' + std::to_string((address >> 16) & 0xff) + '.' +
           std::to_string((address >> 8) & 0xff) + '.' + std::to_string(address & 0xff);
}

// ADDRESS is one of the PC's own, or loopback's.
bool ownAddress(std::uint32_t address)
{
    if ((address >> 24) == 127)
        return true;
    ULONG size = 0;
    // The call without a buffer only asks for the size, so "insufficient buffer" is the expected
    // result here. Any other result, like a failure of the second call, counts as "not own" and
    // lets the question go on.
    if (GetIpAddrTable(nullptr, &size, FALSE) != ERROR_INSUFFICIENT_BUFFER)
        return false;
    std::vector<unsigned char> buffer(size);
    auto* table = reinterpret_cast<MIB_IPADDRTABLE*>(buffer.data());
    if (GetIpAddrTable(table, &size, FALSE) != NO_ERROR)
        return false;
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        // The table holds addresses in network byte order, while the parameter is in host order.
        if (ntohl(table->table[i].dwAddr) == address)
            return true;
    }
    return false;
}

// Wine's IP Helper (8.0) has ResolveIpNetEntry2 and GetIpNetEntry2 as
// stubs that end the program when called, and SendARP as one that answers
// ERROR_NOT_SUPPORTED; its GetIpNetTable2 reads the Linux kernel's table.
bool underWine()
{
    // Every Windows process has ntdll loaded, so looking up its handle is enough and nothing has
    // to be released. Wine's ntdll exports wine_get_version; that of Windows does not.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// Gives a MAC only for six bytes that are not all zero. Table rows and resolved rows can lack a
// link address, and this keeps an empty one from passing as an answer.
std::optional<Mac> macOf(const UCHAR* bytes, ULONG length)
{
    if (length != 6)
        return std::nullopt;
    Mac mac;
    std::copy(bytes, bytes + 6, mac.begin());
    if (std::all_of(mac.begin(), mac.end(), [](std::uint8_t byte) { return byte == 0; }))
        return std::nullopt;
    return mac;
}

// The result of a call that may outlast the wait: it runs on a thread of its
// own, which the caller leaves to end by itself.
template <typename Result> struct Outcome {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<Result> result;
};

// Runs a blocking call with a deadline. Such a call cannot be cancelled, so at the deadline the
// caller leaves and the detached thread runs on. The shared pointer keeps the outcome alive for
// whichever side ends last, and the call has to capture by value, since the caller's locals may be
// gone by then.
template <typename Result, typename Call>
std::optional<Result> within(Clock::time_point end, Call call)
{
    auto outcome = std::make_shared<Outcome<Result>>();
    std::thread([outcome, call] {
        // The call runs without the mutex held. Otherwise the waiting side could not take the lock
        // back at the deadline and would be stuck until the call returned.
        Result result = call();
        {
            const std::lock_guard lock(outcome->mutex);
            outcome->result = result;
        }
        outcome->done.notify_all();
    }).detach();
    std::unique_lock lock(outcome->mutex);
    // The predicate covers a result stored before the wait began as well as spurious wakeups. An
    // end already past makes this return at once.
    outcome->done.wait_until(lock, end, [&] { return outcome->result.has_value(); });
    return outcome->result;
}

struct Resolved {
    DWORD error = NO_ERROR;
    MIB_IPNET_ROW2 row{};
};

Neighbour noAnswerWithin(std::chrono::milliseconds wait, int interfaceIndex)
{
    Neighbour neighbour;
    neighbour.state = Neighbour::State::NoAnswer;
    neighbour.interfaceIndex = interfaceIndex;
    neighbour.reason = "no answer within " + std::to_string(wait.count()) + " ms";
    return neighbour;
}

Neighbour answers(const Mac& mac, int interfaceIndex)
{
    Neighbour neighbour;
    neighbour.state = Neighbour::State::Answers;
    neighbour.interfaceIndex = interfaceIndex;
    neighbour.macs = {mac};
    return neighbour;
}

// The neighbour table's rows for the link: whether ADDRESS has a MAC there,
// and the other addresses with it.
std::optional<Neighbour> fromTable(std::uint32_t address, int interfaceIndex, bool last,
                                   std::chrono::milliseconds wait)
{
    MIB_IPNET_TABLE2* table = nullptr;
    const DWORD error = GetIpNetTable2(AF_INET, &table);
    if (error != NO_ERROR) {
        // A failed read comes back as a finished answer with its reason, which ends the polling in
        // byDatagram instead of repeating the failure until the deadline.
        Neighbour neighbour;
        neighbour.interfaceIndex = interfaceIndex;
        neighbour.reason = "the neighbour table could not be read: " + wordsOf(error);
        return neighbour;
    }
    std::optional<Neighbour> answer;
    for (ULONG i = 0; i < table->NumEntries && !answer; ++i) {
        const MIB_IPNET_ROW2& row = table->Table[i];
        if (row.Address.si_family != AF_INET ||
            ntohl(row.Address.Ipv4.sin_addr.s_addr) != address ||
            static_cast<int>(row.InterfaceIndex) != interfaceIndex)
            continue;
        const auto mac = macOf(row.PhysicalAddress, row.PhysicalAddressLength);
        // A reachable row is accepted at once. Rows in other usable states, such as stale, may
        // hold an old MAC, so they count only on the last look, when no confirmation can be waited
        // for any more.
        if (mac && !row.IsUnreachable && row.State != NlnsIncomplete &&
            row.State != NlnsUnreachable && (row.State == NlnsReachable || last))
            answer = answers(*mac, interfaceIndex);
    }
    if (answer) {
        // A second pass is needed because the MAC to compare with is known only after the first,
        // and matching rows may stand before the address's own.
        for (ULONG i = 0; i < table->NumEntries; ++i) {
            const MIB_IPNET_ROW2& row = table->Table[i];
            const std::uint32_t other = ntohl(row.Address.Ipv4.sin_addr.s_addr);
            if (row.Address.si_family == AF_INET && other != address &&
                static_cast<int>(row.InterfaceIndex) == interfaceIndex && !row.IsUnreachable &&
                macOf(row.PhysicalAddress, row.PhysicalAddressLength) == answer->macs.front())
                answer->alsoAt.push_back(other);
        }
    }
    // The table was allocated by GetIpNetTable2 and is released here on both outcomes; the answer
    // holds copies, not pointers into it.
    FreeMibTable(table);
    if (!answer && last)
        return noAnswerWithin(wait, interfaceIndex);
    return answer;
}

// Sends the empty datagram that makes the system ask; "" or why not.
std::string sendProbe(std::uint32_t address)
{
    WSADATA data;
    if (const int error = WSAStartup(MAKEWORD(2, 2), &data))
        return wordsOf(static_cast<DWORD>(error));
    std::string refused;
    const SOCKET udp = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (udp == INVALID_SOCKET) {
        refused = wordsOf(static_cast<DWORD>(WSAGetLastError()));
    } else {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(9); // discard
        to.sin_addr.s_addr = htonl(address);
        // For an empty datagram, success is zero bytes sent, so any other value is the error
        // return. The error code is fetched before closesocket and WSACleanup can change it.
        if (sendto(udp, "", 0, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
            refused = wordsOf(static_cast<DWORD>(WSAGetLastError()));
        closesocket(udp);
    }
    WSACleanup();
    return refused;
}

// Sends one datagram, then polls the table until a row is confirmed or the time is up. The pauses
// grow 2, 4, 8, 16 and then stay at 25 ms, so a quick answer is seen early without a busy loop.
Neighbour byDatagram(std::uint32_t address, int interfaceIndex, Clock::time_point end,
                     std::chrono::milliseconds wait)
{
    if (const std::string refused = sendProbe(address); !refused.empty()) {
        Neighbour neighbour;
        neighbour.interfaceIndex = interfaceIndex;
        neighbour.reason = "the datagram that makes the system ask was refused: " + refused;
        return neighbour;
    }
    auto pause = std::chrono::milliseconds(2);
    for (;;) {
        // Decided before the table is read, so the final look happens after the deadline. With
        // last set, fromTable gives a value in every case, which is what ends this loop.
        const bool last = Clock::now() >= end;
        if (auto answer = fromTable(address, interfaceIndex, last, wait))
            return *answer;
        // Cut to the time left, so the wait does not overshoot by a full pause; a negative rest
        // does not sleep at all.
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, end - Clock::now()));
        pause = std::min(pause * 2, std::chrono::milliseconds(25));
    }
}

} // namespace

Neighbour askNeighbour(std::uint32_t address, int interfaceIndex, std::chrono::milliseconds wait)
{
    // One deadline serves all the methods tried below, so a fallback gets only the time its
    // predecessor left.
    const Clock::time_point end = Clock::now() + wait;
    Neighbour neighbour;
    const std::string who = addressText(address);
    if (ownAddress(address)) {
        neighbour.reason = who + " is this PC's own address";
        return neighbour;
    }
    MIB_IPFORWARDROW route{};
    if (const DWORD error = GetBestRoute(htonl(address), 0, &route); error != NO_ERROR) {
        neighbour.reason = "no route to " + who + ": " + wordsOf(error);
        return neighbour;
    }
    if (interfaceIndex == 0)
        interfaceIndex = static_cast<int>(route.dwForwardIfIndex);
    // An indirect route goes through a router, so the address itself would not answer on that
    // link. If the caller named a different link from the route's, the question is still put
    // there.
    if (route.dwForwardType == MIB_IPROUTE_TYPE_INDIRECT &&
        static_cast<int>(route.dwForwardIfIndex) == interfaceIndex) {
        neighbour.interfaceIndex = interfaceIndex;
        neighbour.reason = who + " is on no link of this PC: the routes send it to the router " +
                           addressText(ntohl(route.dwForwardNextHop));
        return neighbour;
    }
    neighbour.interfaceIndex = interfaceIndex;
    const bool wine = underWine();
    if (!wine) {
        const auto resolved = within<Resolved>(end, [address, interfaceIndex] {
            Resolved resolved;
            resolved.row.Address.si_family = AF_INET;
            resolved.row.Address.Ipv4.sin_family = AF_INET;
            resolved.row.Address.Ipv4.sin_addr.s_addr = htonl(address);
            resolved.row.InterfaceIndex = static_cast<NET_IFINDEX>(interfaceIndex);
            resolved.error = ResolveIpNetEntry2(&resolved.row, nullptr);
            return resolved;
        });
        if (!resolved)
            return noAnswerWithin(wait, interfaceIndex);
        if (resolved->error == NO_ERROR) {
            if (const auto mac =
                    macOf(resolved->row.PhysicalAddress, resolved->row.PhysicalAddressLength))
                return answers(*mac, interfaceIndex);
            neighbour.state = Neighbour::State::NoAnswer;
            neighbour.reason =
                "resolved without a MAC (state " + std::to_string(int(resolved->row.State)) + ")";
            return neighbour;
        }
        if (resolved->error == ERROR_BAD_NET_NAME) {
            neighbour.state = Neighbour::State::NoAnswer;
            neighbour.reason = wordsOf(resolved->error);
            return neighbour;
        }
        // Only "not supported" and "not implemented" lead on to SendARP. Any other error is
        // reported as it is, with the state left at its default rather than NoAnswer.
        if (resolved->error != ERROR_NOT_SUPPORTED &&
            resolved->error != ERROR_CALL_NOT_IMPLEMENTED) {
            neighbour.reason = "ResolveIpNetEntry2: " + wordsOf(resolved->error);
            return neighbour;
        }
    }
    const auto sent = within<std::pair<DWORD, Mac>>(end, [address] {
        // Two ULONGs make eight bytes, room for the six of a MAC. The length goes in as the
        // capacity and comes back as the bytes written, capped at six for the copy.
        ULONG mac[2] = {};
        ULONG length = 6;
        const DWORD error = SendARP(htonl(address), 0, mac, &length);
        Mac bytes{};
        std::memcpy(bytes.data(), mac, std::min<ULONG>(length, 6));
        return std::pair(error, bytes);
    });
    if (!sent)
        return noAnswerWithin(wait, interfaceIndex);
    if (sent->first == NO_ERROR)
        return answers(sent->second, interfaceIndex);
    if (sent->first == ERROR_BAD_NET_NAME || sent->first == ERROR_GEN_FAILURE) {
        neighbour.state = Neighbour::State::NoAnswer;
        neighbour.reason = "SendARP: " + wordsOf(sent->first);
        return neighbour;
    }
    // Only a SendARP that is not supported, as under Wine, falls through to the datagram.
    if (sent->first != ERROR_NOT_SUPPORTED) {
        neighbour.reason = "SendARP: " + wordsOf(sent->first);
        return neighbour;
    }
    return byDatagram(address, interfaceIndex, end, wait);
}

} // namespace platform
