// Platform file (Windows): changes of the networks from IP Helper's
// notifications of IPv4 interfaces, routes and unicast addresses. Their
// callbacks run on threads of the system's own, so each posts to the
// watch's thread; where the system gives no notification, the watch asks
// every second.
#include "net/networkwatch.h"

#include <QMetaObject>
#include <QTimer>

#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h and ws2tcpip.h, which they build on.
#include <iphlpapi.h>
#include <netioapi.h>

#include <atomic>
#include <mutex>
#include <vector>

struct NetworkWatch::System {
    explicit System(NetworkWatch* watch) : watch(watch) {}
    ~System();

    void registerAll();
    // Called by the system, on a thread of its own.
    void onChange();
    static void WINAPI interfaceChanged(void* context, MIB_IPINTERFACE_ROW*, MIB_NOTIFICATION_TYPE)
    {
        static_cast<System*>(context)->onChange();
    }
    static void WINAPI routeChanged(void* context, MIB_IPFORWARD_ROW2*, MIB_NOTIFICATION_TYPE)
    {
        static_cast<System*>(context)->onChange();
    }
    static void WINAPI addressChanged(void* context, MIB_UNICASTIPADDRESS_ROW*,
                                      MIB_NOTIFICATION_TYPE)
    {
        static_cast<System*>(context)->onChange();
    }

    // Guards watch: the callbacks post to it only while it is there.
    std::mutex mutex;
    NetworkWatch* watch;
    // A change is posted and not yet told: a burst of callbacks is told once.
    std::atomic<bool> posted{false};
    std::vector<HANDLE> notifications;
    QTimer poll;
};

void NetworkWatch::System::registerAll()
{
    bool all = true;
    // A call that succeeds without a handle (a stub) registers nothing.
    const auto keep = [&](DWORD result, HANDLE handle) {
        if (result == NO_ERROR && handle)
            notifications.push_back(handle);
        else
            all = false;
    };
    HANDLE handle = nullptr;
    keep(NotifyIpInterfaceChange(AF_INET, interfaceChanged, this, FALSE, &handle), handle);
    handle = nullptr;
    keep(NotifyRouteChange2(AF_INET, routeChanged, this, FALSE, &handle), handle);
    handle = nullptr;
    keep(NotifyUnicastIpAddressChange(AF_INET, addressChanged, this, FALSE, &handle), handle);
    if (!all)
        poll.start(1000);
}

void NetworkWatch::System::onChange()
{
    const std::lock_guard lock(mutex);
    if (!watch || posted.exchange(true))
        return;
    QMetaObject::invokeMethod(
        watch,
        [this] {
            posted = false;
            emit watch->changed();
        },
        Qt::QueuedConnection);
}

NetworkWatch::System::~System()
{
    {
        const std::lock_guard lock(mutex);
        watch = nullptr;
    }
    // Returns once no callback runs any longer; never called from one.
    for (HANDLE notification : notifications)
        CancelMibChangeNotify2(notification);
}

NetworkWatch::NetworkWatch(QObject* parent)
    : QObject(parent), system_(std::make_unique<System>(this))
{
    connect(&system_->poll, &QTimer::timeout, this, &NetworkWatch::changed);
    system_->registerAll();
}

NetworkWatch::~NetworkWatch() = default;
