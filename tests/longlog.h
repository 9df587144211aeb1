#pragma once

// A message log made long at once: a flood's billions of lines without
// appending them one by one, and what the lines take.

#include "window/messagelogstore.h"

#include <cstdint>
#include <string>
#include <vector>

class LongLog : public MessageLogStore {
public:
    using MessageLogStore::MessageLogStore;

    // The lines, TIMES over, as if appended one by one.
    void appendRepeated(const std::vector<std::string>& lines, std::uint64_t times)
    {
        std::vector<std::uint32_t> pattern;
        for (const std::string& line : lines)
            pattern.push_back(textNumber(line));
        numbers().appendRepeated(pattern, times);
        tellAppended();
    }

    // The runs that hold the lines, and the memory they take.
    std::size_t runCount() const { return numbers().runCount(); }
    std::size_t memoryBytes() const { return numbers().bytes(); }
};
