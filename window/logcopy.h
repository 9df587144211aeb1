#pragma once

#include <QString>

#include <cstdint>
#include <functional>

// What a copy of log lines puts on the clipboard: the lines FIRST to LAST,
// one a line, in order. A flood's log holds billions of lines, more than any
// clipboard or ticket takes, so one copy holds at most copyLimit of them: the
// first and the last half of that, and between them a line that says which
// lines were left out.
namespace logcopy {

inline constexpr std::uint64_t copyLimit = 100'000;

QString copiedLines(const std::function<QString(std::uint64_t)>& line, std::uint64_t first,
                    std::uint64_t last, std::uint64_t limit = copyLimit);

} // namespace logcopy
