#include "platform/sim/sim_device_notifications.h"

#include "common/text.h"

namespace ravurevare::platform {

void connectDeviceNotifications(sim::SimBus& bus, services::ClockedMessageLoop& loop) {
    // Starts above 0: a manager's first removal notification with DeviceID 0 is taken for a repeat.
    bus.addChangeListener([&loop, deviceId = std::int32_t{0}](bool arrival, const sim::Device& device) mutable {
        services::DeviceEvent event;
        event.deviceType = kDeviceInterfaceNotification;
        event.deviceId = ++deviceId;
        event.deviceName = text::widen(device.options.path);
        if (arrival)
            loop.postDeviceArrival(std::move(event));
        else
            loop.postDeviceRemoval(std::move(event));
    });
}

}  // namespace ravurevare::platform
