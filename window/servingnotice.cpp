#include "window/servingnotice.h"

#include "net/localname.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>

namespace {

// Where no other user can put a notice of theirs.
QString noticeName()
{
    return platform::userLocalServerName(QStringLiteral("bootp-server-tool-serving"));
}

} // namespace

ServingNotice::ServingNotice(QObject* parent) : QObject(parent) {}

void ServingNotice::serve()
{
    if (server_)
        return;
    // This window holds the port, so a notice left there is a crashed one's.
    QLocalServer::removeServer(noticeName());
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(noticeName()))
        return; // the port is served all the same; only the naming is lost
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* asking = server_->nextPendingConnection()) {
            connect(asking, &QLocalSocket::disconnected, asking, &QObject::deleteLater);
            asking->write(QByteArray::number(QCoreApplication::applicationPid()) + '\n');
            asking->disconnectFromServer();
        }
    });
}

void ServingNotice::stop()
{
    // Closing removes the notice, so no window is sent to this one.
    delete server_;
    server_ = nullptr;
}

std::optional<qint64> ServingNotice::otherWindow()
{
    QLocalSocket asking;
    asking.connectToServer(noticeName(), QIODevice::ReadOnly);
    if (!asking.waitForConnected(300))
        return std::nullopt;
    while (!asking.canReadLine() && asking.waitForReadyRead(300)) {
    }
    bool number = false;
    const qint64 process = asking.readLine().trimmed().toLongLong(&number);
    return number && process > 0 ? std::optional(process) : std::nullopt;
}
