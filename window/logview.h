#pragma once

#include <QAbstractScrollArea>

class QAbstractItemModel;

// A list view for a log of millions of lines: rows of one height, painted
// only where they are visible, so neither a new line nor a repaint costs more
// with a long log. One row can be selected, with the mouse or the keys; new
// lines move neither the selection nor the scroll position.
class LogView : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit LogView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model);
    void setRowHeight(int height);
    int rowHeight() const { return rowHeight_; }

    // -1 when no row is selected.
    int currentRow() const { return currentRow_; }
    void setCurrentRow(int row);
    // The first row in view.
    int topRow() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int rowCount() const;
    int visibleRows() const;
    void updateScrollRange();
    void ensureVisible(int row);
    void rowsAppended(int first);

    QAbstractItemModel* model_ = nullptr;
    int rowHeight_ = 13;
    int currentRow_ = -1;
};
