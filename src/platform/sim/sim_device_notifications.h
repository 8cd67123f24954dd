#pragma once
// Plug and play on the simulated bus: every plate or other device plugged into or unplugged from
// the bus becomes a device notification of the message loop, as the system's notifications of a
// HID interface arriving or going away reach a real host.

#include "platform/device_interface_notification.h"
#include "services/clocked_message_loop.h"
#include "sim/sim_bus.h"

namespace ravurevare::platform {

// From now on, plugging posts an arrival and unplugging a removal to `loop`: DeviceType 5, a
// DeviceID that grows by one with each notification, the device path as DeviceName. The loop
// must outlive every later plug and unplug on the bus.
void connectDeviceNotifications(sim::SimBus& bus, services::ClockedMessageLoop& loop);

}  // namespace ravurevare::platform
