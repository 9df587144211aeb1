#include "bootp/responder.h"

#include "bootp/reply.h"

#include <algorithm>

namespace bootp {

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

const std::string& Responder::destinationFor(TAddressBytes destination)
{
    if (destination_ != destination) {
        destination_ = destination;
        destinationText_ = TranslateToStringAdress(destination);
    }
    return destinationText_;
}

// What the endpoint still holds is told now, while the log is still there.
Responder::~Responder()
{
    endpoint_.settle();
}

Responder::Request& Responder::push()
{
    // Telling the endpoint's outcomes empties the ring: each request waits
    // only for its own reply, or for those before it.
    if (waiting_ == ringSize)
        endpoint_.settle();
    Request& request = requests_[(first_ + waiting_) % ringSize];
    ++waiting_;
    return request;
}

void Responder::answerDatagram()
{
    // Both addresses as they are now, for the whole handling.
    const TAddressBytes newIP = newIP_;
    const TAddressBytes serverIP = serverIP_;
    const int link = endpoint_.arrival().interfaceIndex;
    ServedLink::Reply how{0, serverIP, broadcastFor(newIP)};
    if (servedLink_) {
        const auto reply = servedLink_->replyFor(endpoint_.arrival(), newIP, serverIP);
        if (!reply) {
            Request& request = push();
            request.awaitingSend = false;
            request.outcome = Outcome::NotServed;
            request.newIP = newIP;
            request.interfaceIndex = link;
            request.headLength = 0;
            tellDone();
            return;
        }
        how = *reply;
    }

    ReplyBuffer buffer{};
    const std::size_t received = endpoint_.read(buffer);
    Request& request = push();
    request.awaitingSend = true;
    request.newIP = newIP;
    request.interfaceIndex = link;
    request.headLength = std::min(received, requestHead);
    std::copy_n(buffer.begin(), request.headLength, request.head.begin());

    const std::size_t length = composeReply(buffer, received, newIP, how.siaddr);
    // The endpoint keeps the destination it parsed while the text stays the same.
    const TAddressBytes BroadcastIP = how.destination;
    endpoint_.setRemoteHost(destinationFor(BroadcastIP));
    endpoint_.setSendInterface(how.interfaceIndex);
    endpoint_.send(std::span(buffer).first(length), *this);
}

// The endpoint tells its outcomes in the order the replies were handed over.
void Responder::sent(std::string_view failure)
{
    for (std::size_t i = 0; i < waiting_; ++i) {
        Request& request = requests_[(first_ + i) % ringSize];
        if (request.awaitingSend) {
            request.awaitingSend = false;
            request.outcome = failure.empty() ? Outcome::Answered : Outcome::SendFailed;
            request.failure.assign(failure);
            break;
        }
    }
    tellDone();
}

// Logs and reports each request whose outcome is known, up to the first
// that still waits for its reply to go out. A reply that could not go out
// gets no assignment line: the box asks again, and an error box per request
// would bury the operator. Why is kept for the window's status.
void Responder::tellDone()
{
    while (waiting_ > 0 && !requests_[first_].awaitingSend) {
        const Request& request = requests_[first_];
        first_ = (first_ + 1) % ringSize;
        --waiting_;
        if (request.outcome != Outcome::NotServed) {
            try {
                log_.append(requestLine);
                if (request.outcome == Outcome::Answered)
                    log_.append(assignmentFor(request.newIP));
            } catch (...) {
                // A line the log could not take changes nothing that was sent.
            }
        }
        if (request.outcome == Outcome::SendFailed)
            sendFailure_ = request.failure;
        if (observer_)
            observer_({request.outcome, std::span(request.head).first(request.headLength),
                       request.newIP, request.interfaceIndex, sendFailure_});
    }
}

} // namespace bootp
