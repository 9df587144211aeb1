#include "window/logview.h"

#include "window/logviewaccessible.h"
#include "window/messagelogmodel.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <climits>

namespace {

// The scroll bar's range at most; beyond it a step of the bar is many rows.
constexpr std::uint64_t barSteps = 1u << 30;

} // namespace

LogView::LogView(QWidget* parent) : QAbstractScrollArea(parent)
{
    [[maybe_unused]] static const bool spoken = [] {
        QAccessible::installFactory(logViewAccessible);
        return true;
    }();
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    // The bar moved by the operator moves the rows.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        const std::uint64_t last = lastTop();
        const std::uint64_t bar = std::min(last, barSteps);
        const std::uint64_t row = last <= barSteps
                                      ? std::uint64_t(value)
                                      : std::uint64_t(double(value) / double(bar) * double(last));
        if (row != top_) {
            top_ = std::min(row, last);
            viewport()->update();
        }
    });
}

void LogView::setModel(MessageLogModel* model)
{
    model_ = model;
    connect(model_, &MessageLogModel::linesShown, this, &LogView::linesShown);
    connect(model_, &MessageLogModel::cleared, this, [this] {
        currentRow_ = -1;
        top_ = 0;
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

std::uint64_t LogView::rowCount() const
{
    return model_ ? model_->shownLineCount() : 0;
}

int LogView::visibleRows() const
{
    return std::max(1, viewport()->height() / rowHeight_);
}

std::uint64_t LogView::lastTop() const
{
    const std::uint64_t rows = rowCount();
    const auto visible = std::uint64_t(visibleRows());
    return rows > visible ? rows - visible : 0;
}

// The bar's range and place for the rows there are now; the rows in view
// stay where they are unless the log got shorter than the view.
void LogView::updateScrollRange()
{
    QScrollBar* bar = verticalScrollBar();
    const QSignalBlocker quiet(bar);
    const std::uint64_t last = lastTop();
    bar->setRange(0, int(std::min(last, barSteps)));
    bar->setPageStep(visibleRows());
    bar->setSingleStep(1);
    if (top_ > last) {
        top_ = last;
        viewport()->update();
    }
    showTopOnBar();
}

// Moves the rows, and the bar to match.
void LogView::setTop(std::uint64_t row)
{
    top_ = std::min(row, lastTop());
    showTopOnBar();
    viewport()->update();
}

// The bar's place for the first row in view, without the bar moving the rows.
void LogView::showTopOnBar()
{
    const std::uint64_t last = lastTop();
    QScrollBar* bar = verticalScrollBar();
    const QSignalBlocker quiet(bar);
    bar->setValue(last <= barSteps ? int(top_)
                                   : int(double(top_) / double(last) * double(barSteps)));
}

void LogView::linesShown(std::uint64_t first)
{
    updateScrollRange();
    if (first < top_ + std::uint64_t(visibleRows()) + 1)
        viewport()->update();
}

void LogView::setCurrentRow(std::int64_t row)
{
    if (rowCount() == 0)
        return;
    currentRow_ = std::clamp<std::int64_t>(row, 0, std::int64_t(rowCount() - 1));
    ensureVisible(std::uint64_t(currentRow_));
    viewport()->update();
    // A screen reader reads the line that is now the current one.
    if (QAccessible::isActive() && currentRow_ <= INT_MAX) {
        QAccessibleEvent focus(this, QAccessible::Focus);
        focus.setChild(int(currentRow_));
        QAccessible::updateAccessibility(&focus);
        QAccessibleEvent selection(this, QAccessible::Selection);
        selection.setChild(int(currentRow_));
        QAccessible::updateAccessibility(&selection);
    }
}

void LogView::ensureVisible(std::uint64_t row)
{
    const auto visible = std::uint64_t(visibleRows());
    if (row < top_)
        setTop(row);
    else if (row >= top_ + visible)
        setTop(row - visible + 1);
}

QRect LogView::rowRect(std::uint64_t row) const
{
    if (row < top_ || row >= rowCount() || row > top_ + std::uint64_t(visibleRows()))
        return {};
    return QRect(0, int(row - top_) * rowHeight_, viewport()->width(), rowHeight_) &
           viewport()->rect();
}

std::int64_t LogView::rowAt(QPoint point) const
{
    if (!viewport()->rect().contains(point))
        return -1;
    const std::uint64_t row = top_ + std::uint64_t(point.y() / rowHeight_);
    return row < rowCount() ? std::int64_t(row) : -1;
}

void LogView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    const int textMargin = 3;
    for (std::uint64_t row = top_;; ++row) {
        const QRect line = rowRect(row);
        if (line.isEmpty())
            break;
        const bool selected = std::int64_t(row) == currentRow_;
        if (selected)
            painter.fillRect(line,
                             palette().brush(hasFocus() ? QPalette::Active : QPalette::Inactive,
                                             QPalette::Highlight));
        painter.setPen(palette().color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter.drawText(line.adjusted(textMargin, 0, -textMargin, 0),
                         Qt::AlignLeft | Qt::AlignVCenter, model_->line(row));
    }
}

void LogView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
}

void LogView::mousePressEvent(QMouseEvent* event)
{
    const std::int64_t row = rowAt(event->position().toPoint());
    if (row >= 0)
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
        setCurrentRow(std::int64_t(rowCount()) - 1);
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}
