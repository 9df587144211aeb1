#include "bootp/responder.h"

#include "bootp/reply.h"

namespace bootp {

TAddressBytes broadcastFor(TAddressBytes address)
{
    address[3] = 255;
    return address;
}

TAddressBytes proposalFor(TAddressBytes serverIP)
{
    serverIP[3] = serverIP[3] == 255 ? 1 : serverIP[3] + 1;
    return serverIP;
}

std::string assignmentLine(TAddressBytes address)
{
    return "New IP address " + TranslateToStringAdress(address) + " assigned.";
}

const std::string& Responder::assignmentFor(TAddressBytes newIP)
{
    if (assigned_ != newIP) {
        assigned_ = newIP;
        assignment_ = assignmentLine(newIP);
    }
    return assignment_;
}

Responder::Outcome Responder::answerDatagram()
{
    // Both addresses as they are now, for the whole handling.
    const TAddressBytes newIP = newIP_;
    const TAddressBytes serverIP = serverIP_;
    ServedLink::Reply how{0, serverIP, broadcastFor(newIP)};
    if (servedLink_) {
        const auto reply = servedLink_->replyFor(endpoint_.arrival(), newIP, serverIP);
        if (!reply)
            return Outcome::NotServed;
        how = *reply;
    }
    log_.append(requestLine);

    ReplyBuffer buffer{};
    const std::size_t received = endpoint_.read(buffer);
    const std::size_t length = composeReply(buffer, received, newIP, how.siaddr);
    // The endpoint keeps the destination it parsed while the text stays the same.
    const TAddressBytes BroadcastIP = how.destination;
    endpoint_.setRemoteHost(TranslateToStringAdress(BroadcastIP));
    endpoint_.setSendInterface(how.interfaceIndex);

    // A reply that cannot go out gets no line: the box asks again, and an
    // error box per request would bury the operator. Why is kept for the
    // window's status.
    try {
        endpoint_.send(std::span(buffer).first(length));
    } catch (const std::exception& error) {
        sendFailure_ = error.what();
        return Outcome::SendFailed;
    } catch (...) {
        sendFailure_ = "unknown error";
        return Outcome::SendFailed;
    }
    try {
        log_.append(assignmentFor(newIP));
    } catch (...) {
        // The reply went out; a line the log could not take changes nothing.
    }
    return Outcome::Answered;
}

} // namespace bootp
