#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

// The log's lines through a flood whose replies partly cannot go out, as the
// numbers the log gives its texts: "Box requests IP address... " for every
// request, its assignment line only for a reply that went out. The store's
// test and its benchmark both take their floods from here.
namespace floodlines {

constexpr std::uint32_t listeningLine = 0;
constexpr std::uint32_t requestLine = 1;
constexpr std::uint32_t assignmentLine = 2;

// Which sends fail: each at random with a share, every Nth, or in spells of
// up to N requests that alternate with spells that go out. More than one
// assignment text is the operator applying addresses (not a sender's doing).
struct Mix {
    double failing = 0;
    int every = 0;
    int spells = 0;
    std::uint32_t assignments = 1;
};

inline std::vector<std::uint32_t> floodLines(std::uint64_t requests, const Mix& mix)
{
    std::mt19937_64 random(15);
    std::uniform_real_distribution<double> share(0, 1);
    std::uniform_int_distribution<int> spell(1, std::max(1, mix.spells));
    std::uniform_int_distribution<std::uint32_t> address(0, mix.assignments - 1);
    bool failingSpell = false;
    int spellLeft = 0;
    std::vector<std::uint32_t> lines;
    lines.reserve(2 * requests + 1);
    for (std::uint64_t number = 1; number <= requests; ++number) {
        lines.push_back(requestLine);
        bool fails = false;
        if (mix.spells > 0) {
            if (spellLeft-- == 0) {
                failingSpell = !failingSpell;
                spellLeft = spell(random) - 1;
            }
            fails = failingSpell;
        } else if (mix.every > 0) {
            fails = number % std::uint64_t(mix.every) == 0;
        } else {
            fails = share(random) < mix.failing;
        }
        if (!fails)
            lines.push_back(assignmentLine + address(random));
    }
    return lines;
}

} // namespace floodlines
