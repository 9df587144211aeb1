#pragma once

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// Where the endpoint's sends go, as the text that names it: a dotted IPv4
// address, parsed once when the text is set. A host name is refused, not
// looked up: a look-up blocks the window's thread, and every destination
// the program sets is dotted.
class Destination {
public:
    const std::string& text() const { return text_; }
    void set(const std::string& text);
    // The address, first octet highest; 0 when there is none to send to.
    std::uint32_t address() const { return address_; }
    // Why there is none, in the system's part of the words the log shows.
    std::string refusal() const { return "No usable destination: '" + text_ + "'"; }

private:
    std::string text_;
    std::uint32_t address_ = 0;
};

// Senders' dotted text, formatted once per sender of late, so that a flood
// from a few boxes formats nothing.
class SenderTexts {
public:
    const QString& of(std::uint32_t address);

private:
    struct Sender {
        std::uint32_t address = 0;
        QString text;
    };
    std::array<Sender, 8> senders_;
    std::size_t next_ = 0;
};
