#include "responder.h"

#include "reply.h"

namespace bootp {

TAddressBytes broadcastFor(TAddressBytes address) {
    address[3] = 255;
    return address;
}

std::string assignmentLine(TAddressBytes address) {
    return "New IP address " + TranslateToStringAdress(address) + " assigned.";
}

void Responder::answerDatagram() {
    log_.append(requestLine);

    ReplyBuffer buffer{};
    const std::size_t received = endpoint_.read(buffer);
    const std::size_t length = composeReply(buffer, received, newIP_, serverIP_);

    const TAddressBytes BroadcastIP = broadcastFor(newIP_);
    endpoint_.setRemoteHost(TranslateToStringAdress(BroadcastIP));

    // A reply that cannot go out is dropped without a word: the box asks
    // again, and an error box per request would bury the operator.
    try {
        endpoint_.send(std::span(buffer).first(length));
        log_.append(assignmentLine(newIP_));
    } catch (...) {
    }
}

} // namespace bootp
