#pragma once

#include <messagelog.h>

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The message log: lines in the order appended, shown by a list view.
// Append and clear are all it does; lines are never edited or removed.
//
// A flood of requests appends thousands of lines a second, so lines reach the
// view in batches, at most every showInterval, instead of one repaint per
// request; and each line is an index into a table of the distinct texts,
// which are few.
class MessageLogModel : public QAbstractListModel, public MessageLog {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds showInterval{50};

    explicit MessageLogModel(QObject* parent = nullptr);

    void append(std::string_view line) override;
    void clear();

    // Every line appended, also those the view is still to be shown.
    std::size_t lineCount() const { return lines_.size(); }
    QString line(std::size_t number) const { return texts_[lines_[number]]; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    void showAppendedLines();

    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const
        {
            return std::hash<std::string_view>{}(text);
        }
    };

    std::vector<std::uint32_t> lines_;
    std::vector<QString> texts_;
    std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>> textIds_;
    int shownLines_ = 0;
    QTimer showTimer_;
    QElapsedTimer sinceShown_;
};
