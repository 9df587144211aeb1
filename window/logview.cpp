#include "logview.h"

#include <QAbstractItemModel>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

LogView::LogView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
}

void LogView::setModel(QAbstractItemModel* model)
{
    model_ = model;
    connect(model_, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int) { rowsAppended(first); });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        currentRow_ = -1;
        verticalScrollBar()->setValue(0);
        updateScrollRange();
        viewport()->update();
    });
    updateScrollRange();
}

void LogView::setRowHeight(int height)
{
    rowHeight_ = std::max(1, height);
    updateScrollRange();
    viewport()->update();
}

int LogView::rowCount() const
{
    return model_ ? model_->rowCount() : 0;
}

int LogView::visibleRows() const
{
    return std::max(1, viewport()->height() / rowHeight_);
}

int LogView::topRow() const
{
    return verticalScrollBar()->value();
}

// The scroll bar counts rows, so its range stays small and exact however
// long the log grows.
void LogView::updateScrollRange()
{
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, std::max(0, rowCount() - visibleRows()));
    bar->setPageStep(visibleRows());
    bar->setSingleStep(1);
}

void LogView::rowsAppended(int first)
{
    updateScrollRange();
    if (first < topRow() + visibleRows() + 1)
        viewport()->update();
}

void LogView::setCurrentRow(int row)
{
    if (rowCount() == 0)
        return;
    currentRow_ = std::clamp(row, 0, rowCount() - 1);
    ensureVisible(currentRow_);
    viewport()->update();
}

void LogView::ensureVisible(int row)
{
    QScrollBar* bar = verticalScrollBar();
    if (row < bar->value())
        bar->setValue(row);
    else if (row >= bar->value() + visibleRows())
        bar->setValue(row - visibleRows() + 1);
}

void LogView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    if (!model_)
        return;
    const int top = topRow();
    const int last = std::min(rowCount() - 1, top + visibleRows());
    const int textMargin = 3;
    for (int row = top; row <= last; ++row) {
        const QRect line(0, (row - top) * rowHeight_, viewport()->width(), rowHeight_);
        const bool selected = row == currentRow_;
        if (selected)
            painter.fillRect(line,
                             palette().brush(hasFocus() ? QPalette::Active : QPalette::Inactive,
                                             QPalette::Highlight));
        painter.setPen(palette().color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter.drawText(line.adjusted(textMargin, 0, -textMargin, 0),
                         Qt::AlignLeft | Qt::AlignVCenter, model_->index(row, 0).data().toString());
    }
}

void LogView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
}

void LogView::mousePressEvent(QMouseEvent* event)
{
    const int row = topRow() + event->position().toPoint().y() / rowHeight_;
    if (row < rowCount())
        setCurrentRow(row);
}

void LogView::keyPressEvent(QKeyEvent* event)
{
    const int page = visibleRows();
    switch (event->key()) {
    case Qt::Key_Up:
        setCurrentRow(currentRow_ - 1);
        break;
    case Qt::Key_Down:
        setCurrentRow(currentRow_ + 1);
        break;
    case Qt::Key_PageUp:
        setCurrentRow(currentRow_ - page);
        break;
    case Qt::Key_PageDown:
        setCurrentRow(currentRow_ + page);
        break;
    case Qt::Key_Home:
        setCurrentRow(0);
        break;
    case Qt::Key_End:
        setCurrentRow(rowCount() - 1);
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}
