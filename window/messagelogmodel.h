#pragma once

#include <messagelog.h>
#include <QAbstractListModel>
#include <QString>
#include <vector>

// The message log: lines in the order appended, shown by a list view.
// Append and clear are all it does; lines are never edited or removed.
class MessageLogModel : public QAbstractListModel, public MessageLog {
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    void append(std::string_view line) override;
    void clear();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    // Most lines repeat one of a few texts; the last few distinct ones are
    // kept so that a repeat shares its text instead of storing it again.
    const QString& shared(std::string_view line);

    std::vector<QString> lines_;
    std::vector<QString> recentTexts_;
};
