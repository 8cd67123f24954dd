#pragma once
// What a Linux host needs to reach real plates: the hidraw backend of the seam, and plug and
// play through udev on the host's POSIX message loop. A plate of the plates' vendor whose node
// may not be opened is reported once, with what grants access.

#include "platform/linux/linux_system_calls.h"
#include "platform/linux/udev_device_notifications.h"
#include "services/posix_message_loop.h"

namespace ravurevare::platform {

class LinuxPlatform {
public:
    // Throws std::runtime_error when udev cannot be reached. The loop must outlive the object.
    explicit LinuxPlatform(services::PosixMessageLoop& loop);

    LinuxSystemCalls& system() { return system_; }

private:
    LinuxSystemCalls system_;
    UdevDeviceNotifications notifications_;
};

}  // namespace ravurevare::platform
