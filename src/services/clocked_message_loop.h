#pragma once
// The message loop of hosts that have none of their own (tests, the command-line tool): timers
// and posted messages on one thread, timed by a Clock. On the virtual clock it is the
// deterministic loop of the tests: running it moves the clock straight to the next due tick.

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "services/clock.h"
#include "services/message_loop.h"

namespace ravurevare::services {

class ClockedMessageLoop : public MessageLoop {
public:
    // Like the system timers it stands in for, a timer ticks at most every 10 ms, whatever
    // shorter interval it was given.
    static constexpr std::int32_t kMinimumTimerIntervalMs = 10;

    explicit ClockedMessageLoop(Clock& clock);
    ~ClockedMessageLoop() override;

    std::unique_ptr<Timer> createTimer(std::function<void()> onTick) override;
    std::unique_ptr<DeviceNotifier> createDeviceNotifier(DeviceHandlers handlers) override;
    void doEvents() override;

    // Queues work to run on the next pass of the loop.
    void post(std::function<void()> message);
    // Queues a device notification for every notifier that is on when it is delivered.
    void postDeviceArrival(DeviceEvent event);
    void postDeviceRemoval(DeviceEvent event);

    // Runs messages as they fall due until the clock reaches `deadline`.
    void runUntil(Micros deadline);
    // Runs messages until `done()` holds (checked after every pass) or the clock reaches
    // `deadline`; returns done().
    bool runUntil(const std::function<bool()>& done, Micros deadline);
    void runFor(Micros duration) { runUntil(clock_.now() + duration); }

    Clock& clock() { return clock_; }

protected:
    // Blocks until `deadline` or until outside input arrives, whichever is first.
    virtual void waitUntil(Micros deadline) { clock_.sleepUntil(deadline); }
    // Dispatches outside input that is ready now.
    virtual void serviceInput() {}

private:
    struct TimerState;
    struct NotifierState;
    class LoopTimer;
    class LoopNotifier;

    void deliverDeviceEvent(bool arrival, const DeviceEvent& event);
    Micros nextWakeup(Micros deadline) const;

    Clock& clock_;
    std::vector<std::shared_ptr<TimerState>> timers_;
    std::vector<std::shared_ptr<NotifierState>> notifiers_;
    std::deque<std::function<void()>> posted_;
};

}  // namespace ravurevare::services
