#pragma once
// Plug-and-play notifications on the host's thread.

#include <cstdint>
#include <string>

namespace ravurevare::services {

struct DeviceEvent {
    std::int32_t deviceType = 0;  // 0 for events that name no device interface
    std::int32_t deviceId = 0;    // tells one system event from the next
    std::u16string deviceName;
    std::int32_t deviceData = 0;
};

class DeviceNotifier {
public:
    virtual ~DeviceNotifier() = default;
    // True: from now on arrivals and removals are delivered; false: they stop.
    virtual void setNotificationsOn(bool on) = 0;
    virtual bool notificationsOn() const = 0;
};

}  // namespace ravurevare::services
