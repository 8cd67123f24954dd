#include "host/plates_together.h"

#include <algorithm>

namespace ravurevare::host {

namespace {
// A start frame this many USB frames (milliseconds) ahead leaves time to send every plate its
// start command; the plate counts frames in 11 bits.
constexpr std::int32_t kStartLeadFrames = 200;
constexpr std::int32_t kStartLeadPerPlateFrames = 20;
constexpr std::int32_t kUsbFrameCount = 2048;
// How long stopped plates get to confirm before they are closed anyway.
constexpr services::Micros kStopGrace = services::millis(1000);
}  // namespace

services::Micros startTogether(const std::vector<PlatePtr>& plates, services::Clock& clock) {
    const auto lead = kStartLeadFrames + kStartLeadPerPlateFrames * static_cast<std::int32_t>(plates.size());
    const std::int32_t startFrame = (plates.front()->CMD_GetUSBFrame() + lead) % kUsbFrameCount;
    const services::Micros start = clock.now() + services::millis(lead);
    for (const auto& plate : plates) plate->Capture_Converter_Start(startFrame, true, false, 0);
    return start;
}

void stopTogether(services::ClockedMessageLoop& loop, const std::vector<PlatePtr>& plates) {
    for (const auto& plate : plates) plate->Capture_Converter_Stop();
    loop.runUntil([&] { return std::none_of(plates.begin(), plates.end(), [](const auto& p) { return p->get_AcquisitionON(); }); },
                  loop.clock().now() + kStopGrace);
}

}  // namespace ravurevare::host
