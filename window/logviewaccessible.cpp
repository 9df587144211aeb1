/*
 * Presents the log view to assistive tools as a list, built from two kinds of accessible objects:
 * one for the view and one for each row asked about. The factory at the end makes the list object,
 * which creates row objects on demand and finds them again by row number. A row object stores no
 * text or position; it asks the view each time. Row objects are registered with Qt's accessibility
 * cache, and the list keeps their ids so that it can delete them when the log is cleared or it is
 * itself destroyed.
 */
#include "window/logviewaccessible.h"

#include "window/logview.h"
#include "window/messagelogstore.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <QScrollBar>

#include <climits>
#include <unordered_map>

namespace {

// One line of the log, as a list item.
class LogLineAccessible : public QAccessibleInterface {
public:
    LogLineAccessible(LogView* view, std::uint64_t row) : view_(view), row_(row) {}

    // The view pointer turns null when the view is destroyed, and a clear sets the row count to 0,
    // so a row object that is still held turns invalid in both cases.
    bool isValid() const override { return view_ && row_ < view_->rowCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override
    {
        return QAccessible::queryAccessibleInterface(view_.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text kind) const override
    {
        // The validity check also covers a view without a log: setLog resets the row count, so
        // log() is not called through when it is null.
        return kind == QAccessible::Name && isValid() ? view_->log()->line(row_) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QAccessible::Role role() const override { return QAccessible::ListItem; }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.selectable = true;
        state.focusable = true;
        state.readOnly = true;
        if (!isValid())
            return state;
        state.selected = view_->selection().contains(row_);
        state.focused = view_->currentRow() == std::int64_t(row_) && view_->hasFocus();
        state.invisible = state.offscreen = view_->rowRect(row_).isEmpty();
        return state;
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        // rowRect is clipped to the viewport and relative to it, while accessibility clients
        // expect screen coordinates.
        const QRect inView = view_->rowRect(row_);
        return inView.isEmpty()
                   ? QRect()
                   : QRect(view_->viewport()->mapToGlobal(inView.topLeft()), inView.size());
    }

    std::uint64_t row() const { return row_; }

private:
    QPointer<LogView> view_;
    std::uint64_t row_;
};

// The view as a list of its lines. Items are made as they are asked for and
// kept until the log is cleared or the view goes.
class LogViewAccessible : public QAccessibleWidget {
public:
    explicit LogViewAccessible(LogView* view) : QAccessibleWidget(view, QAccessible::List)
    {
        cleared_ = QObject::connect(view, &LogView::logCleared, [this] { forgetLines(); });
    }
    ~LogViewAccessible() override
    {
        // The lambda captures this object, so the connection has to end before the object does.
        QObject::disconnect(cleared_);
        forgetLines();
    }

    // A run of lines can be selected, with Shift as in any list.
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.multiSelectable = true;
        state.extSelectable = true;
        return state;
    }

    int childCount() const override
    {
        // Qt counts children in int: 3,000,000,000 rows are reported as 2,147,483,647, and the
        // methods below offer no row past that.
        return int(std::min<std::uint64_t>(logView()->rowCount(), INT_MAX));
    }

    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        // A row asked for twice gives the same object, as its id is kept from the first call.
        auto found = lines_.find(std::uint64_t(index));
        if (found == lines_.end())
            found = lines_
                        .emplace(index, QAccessible::registerAccessibleInterface(
                                            new LogLineAccessible(logView(), index)))
                        .first;
        return QAccessible::accessibleInterface(found->second);
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const auto* line = dynamic_cast<const LogLineAccessible*>(child);
        return line && line->row() < std::uint64_t(childCount()) ? int(line->row()) : -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        const LogView* view = logView();
        const std::int64_t row = view->rowAt(view->viewport()->mapFromGlobal(QPoint(x, y)));
        return row >= 0 && row < childCount() ? child(int(row)) : nullptr;
    }

    QAccessibleInterface* focusChild() const override
    {
        const std::int64_t current = logView()->currentRow();
        return current >= 0 && current < childCount() ? child(int(current)) : nullptr;
    }

private:
    LogView* logView() const { return static_cast<LogView*>(widget()); }

    void forgetLines()
    {
        // Row objects have no QObject whose end would remove them from Qt's cache, so they are
        // deleted by id here.
        for (const auto& [row, id] : lines_)
            QAccessible::deleteAccessibleInterface(id);
        lines_.clear();
    }

    mutable std::unordered_map<std::uint64_t, QAccessible::Id> lines_;
    QMetaObject::Connection cleared_;
};

} // namespace

QAccessibleInterface* logViewAccessible(const QString& className, QObject* object)
{
    // The name check is what makes the cast below valid; for other classes null leaves the choice
    // to Qt.
    if (className == QLatin1String("LogView") && object && object->isWidgetType())
        return new LogViewAccessible(static_cast<LogView*>(object));
    return nullptr;
}
