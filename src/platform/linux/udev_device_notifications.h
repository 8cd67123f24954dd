#pragma once
// Plug and play on Linux: a udev monitor of hidraw devices, watched by the POSIX message loop,
// turns each "add" and "remove" into a device arrival or removal notification of the loop:
// DeviceType 5, a DeviceID that grows by one with each notification, the device node as
// DeviceName. The monitor listens to udev's own events, which come after the rules ran, so a
// new node already has its permissions when the manager opens it.

#include <cstdint>

#include "platform/linux/udev_objects.h"
#include "services/posix_message_loop.h"

namespace ravurevare::platform {

class UdevDeviceNotifications {
public:
    // Throws std::runtime_error when udev's events cannot be received. The loop must outlive
    // the object.
    explicit UdevDeviceNotifications(services::PosixMessageLoop& loop);
    ~UdevDeviceNotifications();
    UdevDeviceNotifications(const UdevDeviceNotifications&) = delete;
    UdevDeviceNotifications& operator=(const UdevDeviceNotifications&) = delete;

private:
    void receive();

    services::PosixMessageLoop& loop_;
    UdevContext udev_;
    UdevMonitor monitor_;
    int fd_ = -1;
    // Starts above 0: a manager's first removal notification with DeviceID 0 is taken for a repeat.
    std::int32_t lastDeviceId_ = 0;
};

}  // namespace ravurevare::platform
