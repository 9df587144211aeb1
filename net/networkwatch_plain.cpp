// Platform file (systems without their own): no word of changes from the
// system, so the watch says every second that the networks may have changed.
#include "net/networkwatch.h"

#include <QTimer>

struct NetworkWatch::System {
    QTimer poll;
};

NetworkWatch::NetworkWatch(QObject* parent) : QObject(parent), system_(std::make_unique<System>())
{
    connect(&system_->poll, &QTimer::timeout, this, &NetworkWatch::changed);
    system_->poll.start(1000);
}

NetworkWatch::~NetworkWatch() = default;
