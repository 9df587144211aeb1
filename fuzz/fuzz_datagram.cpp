// The whole handling of one datagram of any length and content, as the
// responder does it between the endpoint and the log: one 300-byte reply to
// the /24 broadcast address, and the two log lines. The first eight bytes of
// the input choose the assigned and the server's address.

#include "bootp/reply.h"
#include "bootp/responder.h"
#include "fakes/lineslog.h"
#include "fakes/memoryendpoint.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace {

void check(bool holds)
{
    if (!holds)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TAddressBytes newIP{192, 168, 1, 21}, serverIP{192, 168, 1, 20};
    if (size >= 8) {
        std::memcpy(newIP.data(), data, 4);
        std::memcpy(serverIP.data(), data + 4, 4);
    }
    MemoryEndpoint endpoint(std::span(data, size));
    LinesLog log;
    bootp::Responder(endpoint, log, newIP, serverIP).answerDatagram();

    check(endpoint.sent.size() == 1);
    const std::vector<std::uint8_t>& reply = endpoint.sent.front();
    check(reply.size() == bootp::replyLength);
    check(reply[bootp::field::op.offset] == bootp::field::op.value[0]);
    check(std::equal(newIP.begin(), newIP.end(), reply.begin() + bootp::field::yiaddr.offset));
    check(
        std::equal(serverIP.begin(), serverIP.end(), reply.begin() + bootp::field::siaddr.offset));
    check(reply[bootp::field::maskTag.offset] == bootp::field::maskTag.value[0]);

    // Echoed bytes are the datagram's, or zero where it was too short.
    const std::size_t xid = bootp::field::xid.offset;
    for (std::size_t at = xid; at < xid + 4; ++at)
        check(reply[at] == (at < size ? data[at] : 0));

    TAddressBytes broadcast = newIP;
    broadcast[3] = 255;
    check(endpoint.remoteHost == bootp::TranslateToStringAdress(broadcast));
    check(log.lines.size() == 2 && log.lines[0] == bootp::requestLine &&
          log.lines[1] == bootp::assignmentLine(newIP));
    return 0;
}
