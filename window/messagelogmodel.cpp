#include "messagelogmodel.h"

#include <algorithm>

namespace {
constexpr std::size_t recentTextCount = 4;
}

const QString& MessageLogModel::shared(std::string_view line) {
    const QString text = QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
    auto found = std::find(recentTexts_.begin(), recentTexts_.end(), text);
    if (found == recentTexts_.end()) {
        if (recentTexts_.size() == recentTextCount)
            recentTexts_.erase(recentTexts_.begin());
        recentTexts_.push_back(text);
        return recentTexts_.back();
    }
    return *found;
}

void MessageLogModel::append(std::string_view line) {
    const QString& text = shared(line);
    const int row = static_cast<int>(lines_.size());
    beginInsertRows({}, row, row);
    lines_.push_back(text);
    endInsertRows();
}

void MessageLogModel::clear() {
    beginResetModel();
    lines_.clear();
    endResetModel();
}

int MessageLogModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

QVariant MessageLogModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || role != Qt::DisplayRole)
        return {};
    return lines_[static_cast<std::size_t>(index.row())];
}
