#pragma once

#include <string_view>

// The operator's log of text lines; the responder only appends.
class MessageLog {
public:
    virtual ~MessageLog() = default;
    virtual void append(std::string_view line) = 0;
};
