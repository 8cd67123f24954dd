#pragma once
// Running several plates as one instrument: they start on the same USB frame (plates on one bus
// count the same frames), stop together, and each one's frame sequence tells where frames were
// lost.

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

// A plate numbers its frames 0 to 255 and round again: a number that does not follow the
// previous one means frames were lost in between.
class SequenceGaps {
public:
    // True when `sequence` does not follow the previous frame's.
    bool next(int sequence) {
        const bool gap = previous_ >= 0 && sequence != (previous_ + 1) % 256;
        previous_ = sequence;
        return gap;
    }

private:
    int previous_ = -1;
};

}  // namespace ravurevare::host
