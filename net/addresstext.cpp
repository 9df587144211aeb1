#include "net/addresstext.h"

#include <QHostAddress>

#include <cstdio>

// The responder sets the same text for each reply: it is parsed only when
// it changes.
void Destination::set(const std::string& text)
{
    if (text == text_)
        return;
    text_ = text;
    QHostAddress address;
    address_ = address.setAddress(QString::fromStdString(text_)) &&
                       address.protocol() == QAbstractSocket::IPv4Protocol
                   ? address.toIPv4Address()
                   : 0;
}

const QString& SenderTexts::of(std::uint32_t address)
{
    for (const Sender& sender : senders_) {
        if (!sender.text.isNull() && sender.address == address)
            return sender.text;
    }
    char text[16];
    const int length =
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", (address >> 24) & 0xffu,
                      (address >> 16) & 0xffu, (address >> 8) & 0xffu, address & 0xffu);
    Sender& sender = senders_[next_];
    next_ = (next_ + 1) % senders_.size();
    sender.address = address;
    sender.text = QString::fromLatin1(text, length);
    return sender.text;
}
