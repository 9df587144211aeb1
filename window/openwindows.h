#pragma once

#include <QList>
#include <QObject>
#include <QPoint>

#include <functional>

class QLocalServer;

// The program's open windows of one user tell each other where they stand,
// so that a window opened later does not open over the others: a second
// window would stand exactly over the first, and show only its own refusal
// of the port that the first holds.
class OpenWindows : public QObject {
    Q_OBJECT

public:
    // Asks the other windows where they stand, each for a moment at most;
    // then answers those opened later with PLACE (in the screen's
    // device-independent pixels, as QWidget::pos()).
    explicit OpenWindows(std::function<QPoint()> place, QObject* parent = nullptr);

    // Where the other windows stood when asked.
    const QList<QPoint>& others() const { return others_; }

private:
    // As many windows as tell each other.
    static constexpr int mostWindows = 16;

    void answer();

    std::function<QPoint()> place_;
    QList<QPoint> others_;
    QLocalServer* server_ = nullptr;
};
