#pragma once

// A log that keeps its lines, to be read back.

#include "bootp/messagelog.h"

#include <string>
#include <string_view>
#include <vector>

class LinesLog : public MessageLog {
public:
    void append(std::string_view line) override { lines.emplace_back(line); }
    std::vector<std::string> lines;
};
