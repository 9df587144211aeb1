#include "window/logview.h"

#include "window/logcopy.h"
#include "window/messagelogstore.h"

#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyleOptionFocusRect>
#include <QStyleOptionSlider>

#include <algorithm>
#include <climits>
#include <optional>

namespace {

// The scroll bar's range at most; beyond it a step of the bar is many rows.
constexpr std::uint64_t barSteps = 1u << 30;

// A bar that repaints only when what it draws changes. In a flood its range
// grows with every batch of lines, while its slider, once at its shortest,
// stays where it is for thousands of them; under Wine each repaint is a round
// of X requests that every request paid for (bench/README.md, "Why the code
// is as it is").
class LogScrollBar : public QScrollBar {
public:
    using QScrollBar::QScrollBar;

protected:
    void sliderChange(SliderChange change) override
    {
        if (drawing() != painted_)
            QScrollBar::sliderChange(change);
    }

    void paintEvent(QPaintEvent* event) override
    {
        painted_ = drawing();
        QScrollBar::paintEvent(event);
    }

private:
    // What the styles draw a bar from: its place, its slider's, its state,
    // and whether the slider stands at an end (where an arrow may be greyed,
    // and the whole bar when both ends meet).
    struct Drawing {
        QRect bar;
        QRect slider;
        int state = 0;
        bool atStart = false;
        bool atEnd = false;
        bool operator==(const Drawing&) const = default;
    };

    Drawing drawing() const
    {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return {rect(),
                style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider,
                                        this),
                int(option.state), value() == minimum(), value() == maximum()};
    }

    std::optional<Drawing> painted_;
};

} // namespace

LogView::LogView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setVerticalScrollBar(new LogScrollBar);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &LogView::barMoved);
    showTimer_.setSingleShot(true);
    connect(&showTimer_, &QTimer::timeout, this, &LogView::showAppendedLines);
    sinceShown_.start();
}

void LogView::setLog(MessageLogStore* log)
{
    if (log_)
        log_->setListener({});
    log_ = log;
    forgetRows();
    if (!log_)
        return;
    // The store may outlive the view.
    const QPointer<LogView> view(this);
    log_->setListener({[view] {
                           if (view)
                               view->showSoon();
                       },
                       [view] {
                           if (view)
                               view->forgetRows();
                       }});
    showSoon();
}

// A line after a quiet spell shows at once; in a flood, one batch per interval.
void LogView::showSoon()
{
    if (!showTimer_.isActive()) {
        const auto wait = showInterval - std::chrono::milliseconds(sinceShown_.elapsed());
        showTimer_.start(std::max(wait, std::chrono::milliseconds(0)));
    }
}

void LogView::showAppendedLines()
{
    if (log_ && log_->lineCount() > shownLines_) {
        // Rows given up since read otherwise now.
        const std::uint64_t first = log_->givenUpCount() > shownGivenUp_ ? 0 : shownLines_;
        shownLines_ = log_->lineCount();
        shownGivenUp_ = log_->givenUpCount();
        updateScrollRange();
        if (first < top_ + std::uint64_t(visibleRows()) + 1)
            viewport()->update();
        emit linesShown(first);
    }
    sinceShown_.restart();
}

void LogView::forgetRows()
{
    shownLines_ = 0;
    shownGivenUp_ = 0;
    currentRow_ = anchor_ = -1;
    selection_ = {};
    top_ = 0;
    updateScrollRange();
    viewport()->update();
    emit logCleared();
}

void LogView::setRowHeight(int height)
{
    rowHeight_ = std::max(1, height);
    updateScrollRange();
    viewport()->update();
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

// The bar's range, page and place for the rows there are now; the rows in
// view stay where they are unless the log got shorter than the view. The bar
// must hear of its range (no signal blocker here): that is how the scroll
// area learns to show it, and to hide it after a clear.
void LogView::updateScrollRange()
{
    const std::uint64_t last = lastTop();
    if (top_ > last) {
        top_ = last;
        viewport()->update();
    }
    const auto visible = std::uint64_t(visibleRows());
    // Scaled, the page keeps its share of the bar, so the slider's length
    // still tells how much of the log is in view.
    const int page = last <= barSteps
                         ? int(visible)
                         : std::max(1, int(double(visible) / double(last) * double(barSteps)));
    QScrollBar* bar = verticalScrollBar();
    const QScopedValueRollback setting(settingBar_, true);
    bar->setRange(0, int(std::min(last, barSteps)));
    bar->setPageStep(page);
    bar->setSingleStep(1);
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
    const QScopedValueRollback setting(settingBar_, true);
    verticalScrollBar()->setValue(
        last <= barSteps ? int(top_) : int(double(top_) / double(last) * double(barSteps)));
}

// The bar moved by the operator moves the rows.
void LogView::barMoved(int value)
{
    if (settingBar_)
        return;
    const std::uint64_t last = lastTop();
    const std::uint64_t row = last <= barSteps
                                  ? std::uint64_t(value)
                                  : std::uint64_t(double(value) / double(barSteps) * double(last));
    if (row != top_) {
        top_ = std::min(row, last);
        viewport()->update();
    }
}

void LogView::setCurrentRow(std::int64_t row)
{
    moveTo(row, false);
}

void LogView::moveTo(std::int64_t row, bool extend)
{
    if (rowCount() == 0)
        return;
    currentRow_ = std::clamp<std::int64_t>(row, 0, std::int64_t(rowCount() - 1));
    if (!extend || anchor_ < 0)
        anchor_ = currentRow_;
    ensureVisible(std::uint64_t(currentRow_));
    setSelection({std::min(anchor_, currentRow_), std::max(anchor_, currentRow_)});
}

void LogView::selectAll()
{
    if (rowCount() == 0)
        return;
    // The current row stays, and with it the rows in view.
    anchor_ = 0;
    if (currentRow_ < 0)
        currentRow_ = 0;
    setSelection({0, std::int64_t(rowCount() - 1)});
}

void LogView::setSelection(Rows rows)
{
    selection_ = rows;
    viewport()->update();
    announceSelection();
}

// A screen reader reads the line that is now the current one, and hears
// when the selection has grown past it.
void LogView::announceSelection()
{
    if (!QAccessible::isActive() || currentRow_ < 0 || currentRow_ > INT_MAX)
        return;
    QAccessibleEvent focus(this, QAccessible::Focus);
    focus.setChild(int(currentRow_));
    QAccessible::updateAccessibility(&focus);
    if (selection_.first == selection_.last) {
        QAccessibleEvent selection(this, QAccessible::Selection);
        selection.setChild(int(currentRow_));
        QAccessible::updateAccessibility(&selection);
    } else {
        QAccessibleEvent within(this, QAccessible::SelectionWithin);
        QAccessible::updateAccessibility(&within);
    }
}

void LogView::copy()
{
    if (selection_.empty() || !log_)
        return;
    QGuiApplication::clipboard()->setText(
        logcopy::copiedLines([this](std::uint64_t row) { return log_->line(row); },
                             std::uint64_t(selection_.first), std::uint64_t(selection_.last)));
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
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    for (std::uint64_t row = top_;; ++row) {
        const QRect line = rowRect(row);
        if (line.isEmpty())
            break;
        const bool selected = selection_.contains(row);
        if (selected)
            painter.fillRect(line, palette().brush(group, QPalette::Highlight));
        painter.setPen(palette().color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter.drawText(line.adjusted(textMargin, 0, -textMargin, 0),
                         Qt::AlignLeft | Qt::AlignVCenter, log_->line(row));
        // Within a selection of many rows, the keys go on from this one.
        if (std::int64_t(row) == currentRow_ && hasFocus() && selection_.first != selection_.last) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            focus.rect = line;
            focus.backgroundColor = palette().color(group, QPalette::Highlight);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
        }
    }
}

void LogView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
}

void LogView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const std::int64_t row = rowAt(event->position().toPoint());
    dragging_ = row >= 0;
    if (row >= 0)
        moveTo(row, event->modifiers().testFlag(Qt::ShiftModifier));
}

void LogView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        dragging_ = false;
}

// Dragging from a row selects; past the top or the bottom it goes on row by row.
void LogView::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging_ || !event->buttons().testFlag(Qt::LeftButton) || rowCount() == 0)
        return;
    const int y = event->position().toPoint().y();
    std::int64_t row;
    if (y < 0)
        row = std::int64_t(top_) - 1;
    else if (y >= viewport()->height())
        row = std::int64_t(top_) + visibleRows();
    else
        row = std::int64_t(top_) + y / rowHeight_;
    moveTo(row, true);
}

void LogView::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        copy();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        event->accept();
        return;
    }
    const bool extend = event->modifiers().testFlag(Qt::ShiftModifier);
    const int page = visibleRows();
    switch (event->key()) {
    case Qt::Key_Up:
        moveTo(currentRow_ - 1, extend);
        break;
    case Qt::Key_Down:
        moveTo(currentRow_ + 1, extend);
        break;
    case Qt::Key_PageUp:
        moveTo(currentRow_ - page, extend);
        break;
    case Qt::Key_PageDown:
        moveTo(currentRow_ + page, extend);
        break;
    case Qt::Key_Home:
        moveTo(0, extend);
        break;
    case Qt::Key_End:
        moveTo(std::int64_t(rowCount()) - 1, extend);
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

// Copy and Select All. A right click on a row outside the selection selects
// that row first, as in any list.
void LogView::contextMenuEvent(QContextMenuEvent* event)
{
    QPoint place = event->globalPos();
    if (event->reason() == QContextMenuEvent::Mouse) {
        const std::int64_t row = rowAt(event->pos());
        if (row >= 0 && !selection_.contains(std::uint64_t(row)))
            moveTo(row, false);
    } else if (currentRow_ >= 0) {
        const QRect current = rowRect(std::uint64_t(currentRow_));
        if (!current.isEmpty())
            place = viewport()->mapToGlobal(current.bottomLeft());
    }
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* copying = menu->addAction(tr("&Copy"), this, &LogView::copy);
    copying->setShortcut(QKeySequence::Copy);
    copying->setEnabled(!selection_.empty());
    QAction* all = menu->addAction(tr("Select &All"), this, &LogView::selectAll);
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(rowCount() > 0);
    menu->popup(place);
    event->accept();
}
