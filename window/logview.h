#pragma once

#include <QAbstractScrollArea>

#include <cstdint>

class MessageLogModel;

// A list view for a log of billions of lines: rows of one height, painted
// only where they are visible, so neither a new line nor a repaint costs more
// with a long log. One row can be selected, with the mouse or the keys; new
// lines move neither the selection nor the scroll position. Rows are counted
// in 64 bits; the scroll bar, which counts in int, is scaled past its range.
class LogView : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit LogView(QWidget* parent = nullptr);

    void setModel(MessageLogModel* model);
    void setRowHeight(int height);

    // -1 when no row is selected.
    std::int64_t currentRow() const { return currentRow_; }
    void setCurrentRow(std::int64_t row);
    // The first row in view.
    std::uint64_t topRow() const { return top_; }
    int visibleRows() const;
    // Where a row stands in the viewport, the last one in part too; empty for
    // a row out of view.
    QRect rowRect(std::uint64_t row) const;
    // The row at a point of the viewport; -1 where there is none.
    std::int64_t rowAt(QPoint point) const;
    MessageLogModel* model() const { return model_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::uint64_t rowCount() const;
    std::uint64_t lastTop() const;
    void updateScrollRange();
    void setTop(std::uint64_t row);
    void showTopOnBar();
    void ensureVisible(std::uint64_t row);
    void linesShown(std::uint64_t first);

    MessageLogModel* model_ = nullptr;
    int rowHeight_ = 13;
    std::int64_t currentRow_ = -1;
    std::uint64_t top_ = 0;
};
