#pragma once
// The host thread's message loop as the component sees it: the source of timers and device
// notifications, and "let pending messages run once" for the places where the component yields
// in the middle of its work.

#include <functional>
#include <memory>

#include "services/device_notifier.h"
#include "services/timer.h"

namespace ravurevare::services {

struct DeviceHandlers {
    std::function<void(const DeviceEvent&)> arrival;
    std::function<void(const DeviceEvent&)> removeComplete;
};

class MessageLoop {
public:
    virtual ~MessageLoop() = default;
    // A new timer, disabled, interval 0. The loop must outlive it.
    virtual std::unique_ptr<Timer> createTimer(std::function<void()> onTick) = 0;
    // A new notifier, notifications off. The loop must outlive it.
    virtual std::unique_ptr<DeviceNotifier> createDeviceNotifier(DeviceHandlers handlers) = 0;
    // Runs the messages pending now (due timer ticks, device notifications, posted work) once,
    // and returns.
    virtual void doEvents() = 0;
};

}  // namespace ravurevare::services
