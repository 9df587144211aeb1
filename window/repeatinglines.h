#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The log's lines as numbers of their texts, kept as runs of a repeating
// pattern: a flood of requests is the same two lines over and over, so it
// takes one run however long it goes on, and a log of billions of lines fits
// in a few bytes. Lines are counted in 64 bits.
class RepeatingLines {
public:
    // The longest pattern looked for; past it a new run begins.
    static constexpr std::size_t longestPattern = 16;

    void append(std::uint32_t text);
    // The pattern, TIMES over, as if appended line by line.
    void appendRepeated(const std::vector<std::uint32_t>& pattern, std::uint64_t times);
    void clear();

    std::uint64_t size() const { return size_; }
    std::uint32_t at(std::uint64_t line) const;
    std::size_t runCount() const { return runs_.size(); }

private:
    struct Run {
        std::uint64_t first = 0; // the number of its first line
        std::uint64_t length = 0;
        std::vector<std::uint32_t> pattern;
    };

    // Whether the last run's next lines are the pattern's.
    bool continuesWith(const std::vector<std::uint32_t>& pattern) const;

    std::vector<Run> runs_;
    std::uint64_t size_ = 0;
};
