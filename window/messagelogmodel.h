#pragma once

#include "bootp/messagelog.h"
#include "window/repeatinglines.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The message log: lines in the order appended, shown by the log view.
// Append and clear are all it does; lines are never edited or removed, and
// there is no limit on their count.
//
// A flood of requests appends thousands of lines a second, so lines reach the
// view in batches, at most every showInterval, instead of one repaint per
// request. Each line is the number of its text, and the numbers are kept as
// runs of a repeating pattern or packed a bit or two a line: a flood is two
// texts over and over, so the log's memory does not grow with it, and a flood
// in which sends fail costs a fifth of a byte a line. Past the memory budget
// the oldest lines are given up, and their rows say so.
class MessageLogModel : public QObject, public MessageLog {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds showInterval{50};

    explicit MessageLogModel(QObject* parent = nullptr,
                             std::size_t memoryBudget = RepeatingLines::defaultBudget);

    void append(std::string_view line) override;
    // The lines, TIMES over, as if appended one by one; long logs are built
    // at once with it.
    void appendRepeated(const std::vector<std::string>& lines, std::uint64_t times);
    void clear();

    // Every line appended, also those the view is still to be shown.
    std::uint64_t lineCount() const { return lines_.size(); }
    // The lines the view shows so far.
    std::uint64_t shownLineCount() const { return shownLines_; }
    QString line(std::uint64_t number) const;
    // The runs that hold the lines, and the memory they take.
    std::size_t runCount() const { return lines_.runCount(); }
    std::size_t memoryBytes() const { return lines_.bytes(); }

signals:
    // Lines from FIRST on are to be shown.
    void linesShown(std::uint64_t first);
    void cleared();

private:
    std::uint32_t textNumber(std::string_view line);
    void showSoon();
    void showAppendedLines();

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
    std::uint64_t shownLines_ = 0;
    std::uint64_t shownGivenUp_ = 0;
    QTimer showTimer_;
    QElapsedTimer sinceShown_;
};
