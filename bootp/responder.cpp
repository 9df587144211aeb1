#include "responder.h"

#include "reply.h"

namespace bootp {

TAddressBytes broadcastFor(TAddressBytes address)
{
    address[3] = 255;
    return address;
}

std::string assignmentLine(TAddressBytes address)
{
    return "New IP address " + TranslateToStringAdress(address) + " assigned.";
}

const Responder::Texts& Responder::textsFor(TAddressBytes newIP)
{
    if (!texts_ || texts_->newIP != newIP) {
        const TAddressBytes BroadcastIP = broadcastFor(newIP);
        texts_ = Texts{newIP, TranslateToStringAdress(BroadcastIP), assignmentLine(newIP)};
    }
    return *texts_;
}

void Responder::answerDatagram()
{
    log_.append(requestLine);

    ReplyBuffer buffer{};
    const std::size_t received = endpoint_.read(buffer);
    const TAddressBytes newIP = newIP_;
    const std::size_t length = composeReply(buffer, received, newIP, serverIP_);

    const Texts& texts = textsFor(newIP);
    endpoint_.setRemoteHost(texts.broadcast);

    // A reply that cannot go out is dropped without a word: the box asks
    // again, and an error box per request would bury the operator.
    try {
        endpoint_.send(std::span(buffer).first(length));
        log_.append(texts.assignment);
    } catch (...) {
    }
}

} // namespace bootp
