/*
 * Stores each distinct log text once, keeps the lines as text numbers, and calls a listener after
 * each change. An append turns the text into its number, adds that to the line store and then
 * reports it, so the listener can already read the new line. Reading goes back from line number to
 * text number to text.
 */
#include "window/messagelogstore.h"

#include <utility>

MessageLogStore::MessageLogStore(std::size_t memoryBudget) : lines_(memoryBudget) {}

// A request logs the same two texts as the one before it, so the last two
// are compared first, which costs less than hashing.
std::uint32_t MessageLogStore::textNumber(std::string_view line)
{
    for (const Recent& recent : recent_) {
        // An unused entry has a null view that compares equal to an empty line; without the data()
        // test an empty line would get number 0 unearned.
        if (recent.text.data() && recent.text == line)
            return recent.number;
    }
    auto found = textNumbers_.find(line);
    if (found == textNumbers_.end()) {
        found = textNumbers_.emplace(std::string(line), static_cast<std::uint32_t>(texts_.size()))
                    .first;
        texts_.push_back(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
    }
    // The view stays valid as the map grows, because rehashing an unordered_map does not move its
    // keys.
    recent_[nextRecent_] = {found->first, found->second};
    nextRecent_ = (nextRecent_ + 1) % recent_.size();
    return found->second;
}

QString MessageLogStore::line(std::uint64_t number) const
{
    const std::uint32_t text = lines_.at(number);
    if (text != RepeatingLines::givenUpText)
        return texts_[text];
    // A budget of 64 << 20 bytes reads "64 MB", one of 512 << 10 reads "512 KB".
    const std::size_t budget = lines_.budget();
    const QString memory = budget >= (std::size_t{1} << 20)
                               ? QStringLiteral("%1 MB").arg(budget >> 20)
                               : QStringLiteral("%1 KB").arg(budget >> 10);
    return QStringLiteral("Lines 1 to %1 given up to keep the log within %2.")
        .arg(lines_.givenUpCount())
        .arg(memory);
}

void MessageLogStore::append(std::string_view line)
{
    lines_.append(textNumber(line));
    tellAppended();
}

void MessageLogStore::tellAppended()
{
    if (listener_.appended)
        listener_.appended();
}

void MessageLogStore::setListener(Listener listener)
{
    listener_ = std::move(listener);
}

void MessageLogStore::clear()
{
    lines_.clear();
    texts_.clear();
    textNumbers_.clear();
    // The views point into the keys just destroyed, so they must go before the next textNumber
    // call.
    recent_ = {};
    if (listener_.cleared)
        listener_.cleared();
}
