#include "window/repeatinglines.h"

#include <algorithm>

void RepeatingLines::append(std::uint32_t text)
{
    ++size_;
    if (!runs_.empty()) {
        Run& run = runs_.back();
        const std::size_t period = run.pattern.size();
        // The pattern goes on...
        if (run.pattern[run.length % period] == text) {
            ++run.length;
            return;
        }
        // ...or, not yet repeated, it grows by this line.
        if (run.length == period && period < longestPattern) {
            run.pattern.push_back(text);
            ++run.length;
            return;
        }
    }
    runs_.push_back({size_ - 1, 1, {text}});
}

bool RepeatingLines::continuesWith(const std::vector<std::uint32_t>& pattern) const
{
    if (runs_.empty() || runs_.back().pattern.size() != pattern.size())
        return false;
    const Run& run = runs_.back();
    for (std::size_t offset = 0; offset < pattern.size(); ++offset) {
        if (run.pattern[(run.length + offset) % pattern.size()] != pattern[offset])
            return false;
    }
    return true;
}

void RepeatingLines::appendRepeated(const std::vector<std::uint32_t>& pattern, std::uint64_t times)
{
    // Line by line until the last run repeats the pattern, which takes a few
    // times at most; then the rest at once.
    for (; times > 0 && !pattern.empty(); --times) {
        if (continuesWith(pattern)) {
            runs_.back().length += times * pattern.size();
            size_ += times * pattern.size();
            return;
        }
        for (std::uint32_t text : pattern)
            append(text);
    }
}

void RepeatingLines::clear()
{
    runs_.clear();
    size_ = 0;
}

std::uint32_t RepeatingLines::at(std::uint64_t line) const
{
    const auto after =
        std::upper_bound(runs_.begin(), runs_.end(), line,
                         [](std::uint64_t number, const Run& run) { return number < run.first; });
    const Run& run = *std::prev(after);
    return run.pattern[(line - run.first) % run.pattern.size()];
}
