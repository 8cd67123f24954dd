/*
 * The timers and notifiers share their state with the loop through shared_ptr, so the handle the
 * caller holds and the loop's list see the same flags. Destroying a handle turns its state off and
 * removes it from the list. Each pass of doEvents first services input, then runs the posted
 * messages that were pending when the pass began, then ticks the due timers in order of due time.
 * runUntil repeats these passes and waits until the next due time between them.
 */
#include "services/clocked_message_loop.h"

#include <algorithm>

namespace ravurevare::services {

struct ClockedMessageLoop::TimerState {
    std::function<void()> onTick;
    bool enabled = false;
    std::int32_t interval = 0;
    Micros due = 0;
};

struct ClockedMessageLoop::NotifierState {
    DeviceHandlers handlers;
    bool on = false;
};

namespace {
// Any interval below the minimum, zero or negative included, becomes 10 ms: 3 gives 10000 µs, and
// 250 gives 250000.
Micros effectiveInterval(std::int32_t interval) {
    return millis(std::max(interval, ClockedMessageLoop::kMinimumTimerIntervalMs));
}
}  // namespace

class ClockedMessageLoop::LoopTimer final : public Timer {
public:
    LoopTimer(ClockedMessageLoop& loop, std::shared_ptr<TimerState> state)
        : loop_(loop), state_(std::move(state)) {}
    // Clearing enabled first makes a pass that already collected this state skip it.
    ~LoopTimer() override {
        state_->enabled = false;
        std::erase(loop_.timers_, state_);
    }
    void setEnabled(bool enabled) override {
        // The countdown restarts only when the timer goes from off to on, so enabling a running
        // timer keeps its schedule. Enabled at now=0 with interval 50, it is due at 50000.
        if (enabled && !state_->enabled) state_->due = loop_.clock_.now() + effectiveInterval(state_->interval);
        state_->enabled = enabled;
    }
    bool enabled() const override { return state_->enabled; }
    void setInterval(std::int32_t milliseconds) override {
        state_->interval = milliseconds;
        // Changing the interval of a running timer restarts its countdown from now.
        if (state_->enabled) state_->due = loop_.clock_.now() + effectiveInterval(milliseconds);
    }
    std::int32_t interval() const override { return state_->interval; }

private:
    ClockedMessageLoop& loop_;
    std::shared_ptr<TimerState> state_;
};

class ClockedMessageLoop::LoopNotifier final : public DeviceNotifier {
public:
    LoopNotifier(ClockedMessageLoop& loop, std::shared_ptr<NotifierState> state)
        : loop_(loop), state_(std::move(state)) {}
    ~LoopNotifier() override {
        state_->on = false;
        std::erase(loop_.notifiers_, state_);
    }
    // The flag is read when an event is delivered, not when it is posted.
    void setNotificationsOn(bool on) override { state_->on = on; }
    bool notificationsOn() const override { return state_->on; }

private:
    ClockedMessageLoop& loop_;
    std::shared_ptr<NotifierState> state_;
};

ClockedMessageLoop::ClockedMessageLoop(Clock& clock) : clock_(clock) {}
ClockedMessageLoop::~ClockedMessageLoop() = default;

std::unique_ptr<Timer> ClockedMessageLoop::createTimer(std::function<void()> onTick) {
    auto state = std::make_shared<TimerState>();
    state->onTick = std::move(onTick);
    timers_.push_back(state);
    return std::make_unique<LoopTimer>(*this, std::move(state));
}

std::unique_ptr<DeviceNotifier> ClockedMessageLoop::createDeviceNotifier(DeviceHandlers handlers) {
    auto state = std::make_shared<NotifierState>();
    state->handlers = std::move(handlers);
    notifiers_.push_back(state);
    return std::make_unique<LoopNotifier>(*this, std::move(state));
}

void ClockedMessageLoop::post(std::function<void()> message) { posted_.push_back(std::move(message)); }

void ClockedMessageLoop::postDeviceArrival(DeviceEvent event) {
    post([this, event = std::move(event)] { deliverDeviceEvent(true, event); });
}

void ClockedMessageLoop::postDeviceRemoval(DeviceEvent event) {
    post([this, event = std::move(event)] { deliverDeviceEvent(false, event); });
}

void ClockedMessageLoop::deliverDeviceEvent(bool arrival, const DeviceEvent& event) {
    // Copies: a handler may create or destroy notifiers.
    const auto notifiers = notifiers_;
    for (const auto& n : notifiers) {
        // Notifiers that are off skip the event, and so do notifiers without a handler for this
        // kind of event.
        if (!n->on) continue;
        const auto& handler = arrival ? n->handlers.arrival : n->handlers.removeComplete;
        if (handler) handler(event);
    }
}

void ClockedMessageLoop::doEvents() {
    serviceInput();

    // Only what was pending when the pass began: work posted by a handler waits for the next
    // pass, as a window message posted from a handler does.
    for (std::size_t pending = posted_.size(); pending > 0 && !posted_.empty(); --pending) {
        auto message = std::move(posted_.front());
        posted_.pop_front();
        message();
    }

    const Micros now = clock_.now();
    std::vector<std::shared_ptr<TimerState>> due;
    for (const auto& t : timers_)
        if (t->enabled && t->due <= now) due.push_back(t);
    // The stable sort keeps the creation order among timers with the same due time.
    std::stable_sort(due.begin(), due.end(),
                     [](const auto& a, const auto& b) { return a->due < b->due; });
    for (const auto& t : due) {
        // An earlier handler of this pass may have stopped, restarted or destroyed it.
        if (!t->enabled || t->due > now) continue;
        // The next due time counts from now, not from the missed due time, so a late pass gives a
        // single tick with no catch-up. With interval 20 and due at 20000, a pass at 55000 ticks
        // once, and the next tick is due at 75000.
        t->due = now + effectiveInterval(t->interval);
        const auto keepAlive = t;  // the handler may destroy the timer object
        keepAlive->onTick();
    }
}

Micros ClockedMessageLoop::nextWakeup(Micros deadline) const {
    // Pending posted work means the next pass should run at once.
    if (!posted_.empty()) return clock_.now();
    Micros next = deadline;
    for (const auto& t : timers_)
        if (t->enabled) next = std::min(next, t->due);
    return next;
}

void ClockedMessageLoop::runUntil(Micros deadline) {
    runUntil([] { return false; }, deadline);
}

bool ClockedMessageLoop::runUntil(const std::function<bool()>& done, Micros deadline) {
    for (;;) {
        doEvents();
        if (done()) return true;
        // On the virtual clock, waitUntil moves time straight to the next wakeup. With one 100 ms
        // timer and a 1 s deadline, the loop makes ten timed passes and stops at 1000000.
        if (clock_.now() >= deadline) return false;
        waitUntil(nextWakeup(deadline));
    }
}

}  // namespace ravurevare::services
