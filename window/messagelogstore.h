#pragma once

#include "bootp/messagelog.h"
#include "window/repeatinglines.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The message log's lines in the order appended; the log view shows them.
// Append and clear are all it does; lines are never edited or removed, and
// there is no limit on their count.
//
// Each line is the number of its text, and the numbers are kept as runs of a
// repeating pattern or packed a bit or two a line: a flood is two texts over
// and over, so the log's memory does not grow with it, and a flood in which
// sends fail stays under a byte a line (bench/README.md). Past the memory
// budget the oldest lines are given up, and their lines say so.
class MessageLogStore : public MessageLog {
public:
    // Told of new lines and of a clear, as the view that shows them is.
    struct Listener {
        std::function<void()> appended;
        std::function<void()> cleared;
    };

    explicit MessageLogStore(std::size_t memoryBudget = RepeatingLines::defaultBudget);

    void append(std::string_view line) override;
    void clear();
    void setListener(Listener listener);

    std::uint64_t lineCount() const { return lines_.size(); }
    QString line(std::uint64_t number) const;
    // Lines 0 to givenUpCount() - 1 were given up to keep within the budget.
    std::uint64_t givenUpCount() const { return lines_.givenUpCount(); }

protected:
    // For logs made other than line by line: the number a text goes by, the
    // lines as those numbers, and the listener told of lines added there.
    std::uint32_t textNumber(std::string_view line);
    RepeatingLines& numbers() { return lines_; }
    const RepeatingLines& numbers() const { return lines_; }
    void tellAppended();

private:
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const
        {
            return std::hash<std::string_view>{}(text);
        }
    };

    RepeatingLines lines_;
    std::vector<QString> texts_;
    std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>> textNumbers_;
    // The texts last logged; each views its key in textNumbers_.
    struct Recent {
        std::string_view text;
        std::uint32_t number = 0;
    };
    std::array<Recent, 2> recent_{};
    std::size_t nextRecent_ = 0;
    Listener listener_;
};
