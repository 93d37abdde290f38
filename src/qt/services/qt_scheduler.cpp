#include "qt_scheduler.h"

#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace plix::qt {

namespace {
int effective(int ms) { return std::max(ms, QtScheduler::kMinIntervalMs); }
}  // namespace

QtScheduler::QtScheduler() : context_(new QObject) {}

QtScheduler::~QtScheduler() {
    for (auto& [id, e] : timers_) delete e.timer;
    delete context_;  // tasks still queued for it are dropped with it
}

void QtScheduler::post(std::function<void()> task) {
    QMetaObject::invokeMethod(context_, std::move(task), Qt::QueuedConnection);
}

IScheduler::TimerId QtScheduler::start(int intervalMs, std::function<void()> tick) {
    TimerId id = ++lastId_;
    auto* t = new QTimer;
    t->setTimerType(Qt::PreciseTimer);
    t->setInterval(effective(intervalMs));
    QObject::connect(t, &QTimer::timeout, t, [this, id] { fire(id); });
    timers_[id] = {t, std::make_shared<std::function<void()>>(std::move(tick)), std::nullopt};
    t->start();
    return id;
}

void QtScheduler::stop(TimerId id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    QTimer* t = it->second.timer;
    timers_.erase(it);
    t->stop();
    t->deleteLater();  // it may be the timer whose tick is running now
}

void QtScheduler::setInterval(TimerId id, int intervalMs) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    // QTimer::setInterval would restart the countdown under way: keep the new
    // interval until the next tick.
    it->second.nextInterval = effective(intervalMs);
}

void QtScheduler::fire(TimerId id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    Entry& e = it->second;
    if (e.nextInterval) {
        if (*e.nextInterval != e.timer->interval()) e.timer->setInterval(*e.nextInterval);
        e.nextInterval.reset();
    }
    auto tick = e.tick;  // the tick may stop this timer
    (*tick)();
}

}  // namespace plix::qt
