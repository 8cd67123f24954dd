#pragma once
// Owning pointers to libudev's reference-counted objects: each one drops its reference when it
// goes out of scope.

#include <libudev.h>

#include <memory>

namespace ravurevare::platform {

struct UdevUnref {
    void operator()(struct udev* udev) const { udev_unref(udev); }
    void operator()(udev_enumerate* enumerate) const { udev_enumerate_unref(enumerate); }
    void operator()(udev_device* device) const { udev_device_unref(device); }
    void operator()(udev_monitor* monitor) const { udev_monitor_unref(monitor); }
};

using UdevContext = std::unique_ptr<struct udev, UdevUnref>;
using UdevEnumerate = std::unique_ptr<udev_enumerate, UdevUnref>;
using UdevDevice = std::unique_ptr<udev_device, UdevUnref>;
using UdevMonitor = std::unique_ptr<udev_monitor, UdevUnref>;

}  // namespace ravurevare::platform
