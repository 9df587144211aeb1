#pragma once

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <cstdint>

class MessageLogStore;

// A list view for a log of billions of lines: rows of one height, painted
// only where they are visible, so neither a new line nor a repaint costs more
// with a long log. A run of rows can be selected, with the mouse, the keys or
// Select All, and copied; new lines move neither the selection nor the scroll
// position. Rows are counted in 64 bits; the scroll bar, which counts in int,
// is scaled past its range.
//
// A flood of requests appends thousands of lines a second, so new lines are
// shown in batches, at most every showInterval, instead of one repaint per
// request.
class LogView : public QAbstractScrollArea {
    Q_OBJECT

public:
    // Rows first to last; empty when first is -1.
    struct Rows {
        std::int64_t first = -1;
        std::int64_t last = -1;
        bool empty() const { return first < 0; }
        bool contains(std::uint64_t row) const
        {
            return !empty() && std::int64_t(row) >= first && std::int64_t(row) <= last;
        }
        bool operator==(const Rows&) const = default;
    };

    static constexpr std::chrono::milliseconds showInterval{50};

    explicit LogView(QWidget* parent = nullptr);

    // The lines shown, none for nullptr; a store that goes before the view is
    // replaced first.
    void setLog(MessageLogStore* log);
    MessageLogStore* log() const { return log_; }
    void setRowHeight(int height);

    // -1 when no row is selected.
    std::int64_t currentRow() const { return currentRow_; }
    // Selects this row alone and brings it into view.
    void setCurrentRow(std::int64_t row);
    Rows selection() const { return selection_; }
    void selectAll();
    // Puts the selected lines on the clipboard, one a line.
    void copy();
    // The first row in view.
    std::uint64_t topRow() const { return top_; }
    int visibleRows() const;
    // Where a row stands in the viewport, the last one in part too; empty for
    // a row out of view.
    QRect rowRect(std::uint64_t row) const;
    // The row at a point of the viewport; -1 where there is none.
    std::int64_t rowAt(QPoint point) const;
    // The rows shown so far; lines appended since come with the next batch.
    std::uint64_t rowCount() const { return shownLines_; }

signals:
    // Rows from FIRST on were shown anew.
    void linesShown(std::uint64_t first);
    // The log was cleared: no rows, nothing selected.
    void logCleared();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    std::uint64_t lastTop() const;
    void updateScrollRange();
    void setTop(std::uint64_t row);
    void showTopOnBar();
    void barMoved(int value);
    void ensureVisible(std::uint64_t row);
    void showSoon();
    void showAppendedLines();
    void forgetRows();
    // Makes ROW the current one; with EXTEND the selection runs from the
    // anchor to it, else it is the row alone.
    void moveTo(std::int64_t row, bool extend);
    void setSelection(Rows rows);
    void announceSelection();

    MessageLogStore* log_ = nullptr;
    std::uint64_t shownLines_ = 0;
    std::uint64_t shownGivenUp_ = 0;
    QTimer showTimer_;
    QElapsedTimer sinceShown_;
    int rowHeight_ = 13;
    std::int64_t currentRow_ = -1;
    std::int64_t anchor_ = -1;
    Rows selection_;
    std::uint64_t top_ = 0;
    // A press on a row, until its release: moving selects.
    bool dragging_ = false;
    // Set while the view itself sets the bar, which then moves no rows.
    bool settingBar_ = false;
};
