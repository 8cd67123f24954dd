#pragma once
// Running several plates as one instrument: they start on the same USB frame (plates on one bus
// count the same frames) and stop together.

#include <cstdint>
#include <memory>
#include <vector>

#include "plate/zel_hid_plate_device.h"
#include "services/clock.h"
#include "services/clocked_message_loop.h"

namespace ravurevare::host {

using PlatePtr = std::shared_ptr<ZEL_HID_PlateDevice>;

// Starts a converter capture on every plate, on one start frame far enough ahead to send each
// plate its command. Each sample then comes as SampleIn (forces are not reported). Returns the
// clock's time of the start frame.
services::Micros startTogether(const std::vector<PlatePtr>& plates, services::Clock& clock);

// Sends the stop to every plate and lets the loop run until they have confirmed (or a second
// has passed), so no plate is left streaming.
void stopTogether(services::ClockedMessageLoop& loop, const std::vector<PlatePtr>& plates);

}  // namespace ravurevare::host
