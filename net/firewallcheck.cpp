#include "net/firewallcheck.h"

#include "net/ownthread.h"

#include <QMetaObject>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <utility>

// What a check's thread shares with the FirewallCheck that started it; the
// thread holds it for as long as it runs, whenever the FirewallCheck goes.
struct FirewallCheck::Run {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    // Cleared, under mutex, when the FirewallCheck goes.
    FirewallCheck* check = nullptr;
};

FirewallCheck::FirewallCheck(QObject* parent)
    : FirewallCheck(platform::firewallForBootpPort, parent)
{
}

FirewallCheck::FirewallCheck(Asking asking, QObject* parent)
    : QObject(parent), asking_(std::move(asking))
{
    qRegisterMetaType<platform::FirewallView>();
}

FirewallCheck::~FirewallCheck()
{
    if (!run_)
        return;
    std::unique_lock lock(run_->mutex);
    run_->check = nullptr;
    run_->ended.wait_for(lock, std::chrono::milliseconds(200), [this] { return run_->done; });
}

void FirewallCheck::ask()
{
    if (run_)
        return;
    run_ = std::make_shared<Run>();
    run_->check = this;
    try {
        ownthread::start([run = run_, asking = asking_] { answer(run, asking); });
    } catch (const std::system_error& error) {
        run_.reset();
        const platform::FirewallView view{platform::FirewallView::Verdict::Unknown,
                                          {},
                                          std::string("no thread to ask on: ") + error.what()};
        QMetaObject::invokeMethod(
            this, [this, view] { emit answered(view); }, Qt::QueuedConnection);
    }
}

void FirewallCheck::answer(std::shared_ptr<Run> run, Asking asking)
{
    platform::FirewallView view;
    try {
        view = asking();
    } catch (const std::exception& error) {
        view = {platform::FirewallView::Verdict::Unknown, {}, error.what()};
    }
    {
        // Under the lock the FirewallCheck cannot go; once posted, a
        // FirewallCheck that goes takes the posted answer with it.
        const std::lock_guard lock(run->mutex);
        if (FirewallCheck* const check = run->check) {
            QMetaObject::invokeMethod(
                check,
                [check, view] {
                    check->run_.reset();
                    emit check->answered(view);
                },
                Qt::QueuedConnection);
        }
        run->done = true;
    }
    run->ended.notify_all();
}

bool FirewallCheck::waitForAllChecks(std::chrono::milliseconds timeout)
{
    return ownthread::waitForAll(timeout);
}
