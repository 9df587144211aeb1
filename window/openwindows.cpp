#include "window/openwindows.h"

#include "net/localname.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>

#include <optional>
#include <utility>

namespace {

// Each window answers under a number of its own: the first that none held.
QString windowName(int number)
{
    return platform::userLocalServerName(QStringLiteral("bootp-server-tool-window-%1").arg(number));
}

enum class Asked { none, stale, answered };

// Asks the window under NUMBER where it stands (PLACE, if it answers before
// DEADLINE), and whether a window holds the number.
Asked ask(int number, const QDeadlineTimer& deadline, std::optional<QPoint>& place)
{
    QLocalSocket asking;
    asking.connectToServer(windowName(number), QIODevice::ReadOnly);
    if (!asking.waitForConnected(int(deadline.remainingTime())))
        // A socket file that no window listens on is a crashed one's.
        return asking.error() == QLocalSocket::ConnectionRefusedError ? Asked::stale : Asked::none;
    while (!asking.canReadLine() && asking.waitForReadyRead(int(deadline.remainingTime()))) {
    }
    const QList<QByteArray> words = asking.readLine().trimmed().split(' ');
    bool x = false, y = false;
    if (words.size() == 2)
        place = QPoint(words[0].toInt(&x), words[1].toInt(&y));
    if (!x || !y)
        place.reset();
    return Asked::answered;
}

} // namespace

OpenWindows::OpenWindows(std::function<QPoint()> place, QObject* parent)
    : QObject(parent), place_(std::move(place))
{
    // A window that does not answer holds up the opening of this one for
    // half a second at most.
    const QDeadlineTimer deadline(500);
    std::optional<int> free;
    bool stale = false;
    for (int number = 1; number <= mostWindows; ++number) {
        std::optional<QPoint> other;
        const Asked asked = ask(number, deadline, other);
        if (other)
            others_.append(*other);
        if (asked != Asked::answered && !free) {
            free = number;
            stale = asked == Asked::stale;
        }
    }
    if (!free)
        return; // later windows may open over this one
    if (stale)
        QLocalServer::removeServer(windowName(*free));
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(windowName(*free)))
        return; // later windows may open over this one
    connect(server_, &QLocalServer::newConnection, this, &OpenWindows::answer);
}

void OpenWindows::answer()
{
    while (QLocalSocket* asking = server_->nextPendingConnection()) {
        connect(asking, &QLocalSocket::disconnected, asking, &QObject::deleteLater);
        const QPoint place = place_();
        asking->write(QByteArray::number(place.x()) + ' ' + QByteArray::number(place.y()) + '\n');
        asking->disconnectFromServer();
    }
}
