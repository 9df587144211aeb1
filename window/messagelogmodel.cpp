#include "messagelogmodel.h"

#include <algorithm>

MessageLogModel::MessageLogModel(QObject* parent) : QAbstractListModel(parent)
{
    showTimer_.setSingleShot(true);
    connect(&showTimer_, &QTimer::timeout, this, &MessageLogModel::showAppendedLines);
    sinceShown_.start();
}

void MessageLogModel::append(std::string_view line)
{
    auto found = textIds_.find(line);
    if (found == textIds_.end()) {
        found =
            textIds_.emplace(std::string(line), static_cast<std::uint32_t>(texts_.size())).first;
        texts_.push_back(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
    }
    lines_.push_back(found->second);

    // A line after a quiet spell shows at once; in a flood, one batch per interval.
    if (!showTimer_.isActive()) {
        const auto wait = showInterval - std::chrono::milliseconds(sinceShown_.elapsed());
        showTimer_.start(std::max(wait, std::chrono::milliseconds(0)));
    }
}

void MessageLogModel::showAppendedLines()
{
    const int total = static_cast<int>(lines_.size());
    if (total > shownLines_) {
        beginInsertRows({}, shownLines_, total - 1);
        shownLines_ = total;
        endInsertRows();
    }
    sinceShown_.restart();
}

void MessageLogModel::clear()
{
    beginResetModel();
    lines_.clear();
    texts_.clear();
    textIds_.clear();
    shownLines_ = 0;
    endResetModel();
}

int MessageLogModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : shownLines_;
}

QVariant MessageLogModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= shownLines_ || role != Qt::DisplayRole)
        return {};
    return line(static_cast<std::size_t>(index.row()));
}
