/*
 * Stores each distinct log text once and records every line as that text's number, then tells the
 * view about new lines in batches. An append looks up or creates the number, adds it to the line
 * store and makes sure a timer is running; when that fires, linesShown is emitted with the first
 * row to redraw. The shown counters remember how far the view has been told, so shownLineCount can
 * trail lineCount until the timer fires.
 */
#include "window/messagelogmodel.h"

#include <algorithm>

MessageLogModel::MessageLogModel(QObject* parent, std::size_t memoryBudget)
    : QObject(parent), lines_(memoryBudget)
{
    showTimer_.setSingleShot(true);
    connect(&showTimer_, &QTimer::timeout, this, &MessageLogModel::showAppendedLines);
    sinceShown_.start();
}

std::uint32_t MessageLogModel::textNumber(std::string_view line)
{
    auto found = textNumbers_.find(line);
    if (found == textNumbers_.end()) {
        // The new number is the index the text is about to get in texts_, so the map and the
        // vector must grow together.
        found = textNumbers_.emplace(std::string(line), static_cast<std::uint32_t>(texts_.size()))
                    .first;
        texts_.push_back(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
    }
    return found->second;
}

QString MessageLogModel::line(std::uint64_t number) const
{
    const std::uint32_t text = lines_.at(number);
    if (text != RepeatingLines::givenUpText)
        return texts_[text];
    const std::size_t budget = lines_.budget();
    const QString memory = budget >= (std::size_t{1} << 20)
                               ? QStringLiteral("%1 MB").arg(budget >> 20)
                               : QStringLiteral("%1 KB").arg(budget >> 10);
    return QStringLiteral("Lines 1 to %1 given up to keep the log within %2.")
        .arg(lines_.givenUpCount())
        .arg(memory);
}

void MessageLogModel::append(std::string_view line)
{
    lines_.append(textNumber(line));
    showSoon();
}

void MessageLogModel::appendRepeated(const std::vector<std::string>& lines, std::uint64_t times)
{
    std::vector<std::uint32_t> pattern;
    for (const std::string& line : lines)
        pattern.push_back(textNumber(line));
    lines_.appendRepeated(pattern, times);
    showSoon();
}

// A line after a quiet spell shows at once; in a flood, one batch per interval.
void MessageLogModel::showSoon()
{
    if (!showTimer_.isActive()) {
        // Shown 20 ms ago, the wait is 30 ms; shown 80 ms ago, it would be -30 and becomes 0,
        // which still fires only from the event loop.
        const auto wait = showInterval - std::chrono::milliseconds(sinceShown_.elapsed());
        showTimer_.start(std::max(wait, std::chrono::milliseconds(0)));
    }
}

void MessageLogModel::showAppendedLines()
{
    if (lines_.size() > shownLines_) {
        // Rows given up since read otherwise now.
        const std::uint64_t first = lines_.givenUpCount() > shownGivenUp_ ? 0 : shownLines_;
        shownLines_ = lines_.size();
        shownGivenUp_ = lines_.givenUpCount();
        emit linesShown(first);
    }
    sinceShown_.restart();
}

void MessageLogModel::clear()
{
    lines_.clear();
    texts_.clear();
    textNumbers_.clear();
    // A timer still running from before the clear then finds no lines beyond the shown count and
    // emits nothing.
    shownLines_ = 0;
    shownGivenUp_ = 0;
    emit cleared();
}
