/*
 * Turns udev's add and remove events for hidraw nodes into the message loop's device arrival and
 * removal posts. The constructor sets up a netlink monitor filtered to hidraw and registers its
 * descriptor with the loop, which calls receive() when the descriptor is readable. The destructor
 * unregisters it.
 */
#include "platform/linux/udev_device_notifications.h"

#include <poll.h>

#include <cstring>
#include <stdexcept>

#include "common/text.h"
#include "platform/device_interface_notification.h"

namespace ravurevare::platform {

UdevDeviceNotifications::UdevDeviceNotifications(services::PosixMessageLoop& loop)
    : loop_(loop), udev_(udev_new()) {
    // A null udev context leaves monitor_ empty, so the check below throws for that case as well.
    if (udev_) monitor_.reset(udev_monitor_new_from_netlink(udev_.get(), "udev"));
    if (!monitor_ || udev_monitor_filter_add_match_subsystem_devtype(monitor_.get(), "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor_.get()) < 0)
        throw std::runtime_error("cannot follow udev's device events");
    fd_ = udev_monitor_get_fd(monitor_.get());
    loop_.watch(fd_, POLLIN, [this](short) { receive(); });
}

UdevDeviceNotifications::~UdevDeviceNotifications() { loop_.unwatch(fd_); }

void UdevDeviceNotifications::receive() {
    // One event per call; the loop calls again while more are waiting.
    const UdevDevice device(udev_monitor_receive_device(monitor_.get()));
    if (!device) return;
    const char* action = udev_device_get_action(device.get());
    const char* node = udev_device_get_devnode(device.get());
    // Events without an action or a device node cannot be reported by node name, so they are
    // dropped; the next check also drops every action other than add and remove.
    if (action == nullptr || node == nullptr) return;
    const bool arrival = std::strcmp(action, "add") == 0;
    if (!arrival && std::strcmp(action, "remove") != 0) return;
    services::DeviceEvent event;
    event.deviceType = kDeviceInterfaceNotification;
    // Incremented before use, so the first notification gets ID 1, and the IDs count both arrivals
    // and removals together.
    event.deviceId = ++lastDeviceId_;
    event.deviceName = text::widen(node);
    if (arrival)
        loop_.postDeviceArrival(std::move(event));
    else
        loop_.postDeviceRemoval(std::move(event));
}

}  // namespace ravurevare::platform
