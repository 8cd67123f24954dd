// Frame processing over any data frames, in any mode of run, with any calibration, zero set,
// excitation and resolution, and with handlers that call back into the plate (change the
// resolution, stop the run, start the next one) while a frame is being processed: no crash, no
// undefined behaviour, and no run hands over more samples than it asked for.
//
// The plate object is not open, as in the frame-processing tests: the entry points set the
// run's mode and send nothing, so every frame comes from the input.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <memory>

#include "fuzz/fuzz_check.h"
#include "common/component_error.h"
#include "common/frame_decoding.h"
#include "platform/sim/sim_system_calls.h"
#include "plate/acquisition_loop.h"
#include "plate/zel_hid_plate_device.h"
#include "services/clocked_message_loop.h"
#include "sim/sim_bus.h"

namespace ravurevare {

struct PlateDeviceTestAccess {
    static void ProcessFrame(ZEL_HID_PlateDevice& plate, protocol::FrameBytes frame) {
        plate.ProcessFrame(frame);
    }
};

namespace {

using ravurevare::fuzz::require;

// What a handler does when its event comes, chosen by the input.
enum class Reentry : std::uint8_t { none, changeResolution, stop, restart, count };

class ReenteringHandlers : public PlateDeviceEvents {
public:
    ReenteringHandlers(ZEL_HID_PlateDevice& plate, FuzzedDataProvider& input) : plate_(plate), input_(input) {}

    std::int32_t requestedSamples = -1;

    void SampleIn(std::int32_t, Channels3, Volts3) override { act(); }
    void ForcesIn(std::int32_t, Forces3, Volts3) override { act(); }
    void DataClipped(std::int32_t) override { act(); }
    void BufferOverRun(std::int32_t) override { act(); }
    void TestDone(std::int32_t samples, const BoundedArray2D<float>&, const BoundedArray2D<float>&) override {
        checkCompleted(samples);
        act();
    }
    void ZeroDone(std::int32_t samples, Statistics3, Statistics3, Statistics3) override {
        checkCompleted(samples);
        act();
    }

private:
    void checkCompleted(std::int32_t samples) const {
        require(samples >= 0);
        if (requestedSamples > 0) require(samples <= requestedSamples);
    }

    void act() {
        if (input_.remaining_bytes() == 0) return;
        try {
            switch (static_cast<Reentry>(input_.ConsumeIntegralInRange<int>(0, static_cast<int>(Reentry::count) - 1))) {
                case Reentry::changeResolution:
                    plate_.put_AD_Resolution(input_.ConsumeIntegralInRange<std::int32_t>(8, 26));
                    break;
                case Reentry::stop: plate_.Acquisition_stop(); break;
                case Reentry::restart:
                    requestedSamples = input_.ConsumeIntegralInRange<std::int32_t>(1, 8);
                    plate_.Acquisition_start(requestedSamples, -1, true, true, 0, 0);
                    break;
                default: break;
            }
        } catch (const ComponentError&) {
        }
    }

    ZEL_HID_PlateDevice& plate_;
    FuzzedDataProvider& input_;
};

struct Host {
    services::VirtualClock clock;
    sim::SimBus bus;
    platform::SimSystemCalls sys{bus, clock};
    services::ClockedMessageLoop loop{clock};
    AcquisitionLoop acquisitions{sys, loop};
};

void configure(ZEL_HID_PlateDevice& plate, FuzzedDataProvider& input) {
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            if (input.ConsumeBool()) plate.put_CalibMatElem(row, col, std::bit_cast<float>(input.ConsumeIntegral<std::uint32_t>()));
    for (int ch = 0; ch < 3; ++ch)
        if (input.ConsumeBool()) plate.put_ZeroElem(ch, input.ConsumeIntegral<std::int32_t>());
    plate.put_AD_VExcitation(input.ConsumeFloatingPoint<float>());
    try {
        plate.put_AD_Resolution(input.ConsumeIntegralInRange<std::int32_t>(0, 32));
    } catch (const ComponentError&) {
    }
}

void startRun(ZEL_HID_PlateDevice& plate, ReenteringHandlers& handlers, FuzzedDataProvider& input) {
    const std::int32_t samples = input.ConsumeIntegralInRange<std::int32_t>(-1, 20);
    const bool reportSample = input.ConsumeBool();
    const bool reportForces = input.ConsumeBool();
    const std::int32_t interval = input.ConsumeIntegralInRange<std::int32_t>(-1, 50);
    const std::int32_t skip = input.ConsumeIntegralInRange<std::int32_t>(-1, 3);
    handlers.requestedSamples = samples;
    try {
        switch (input.ConsumeIntegralInRange<int>(0, 3)) {
            case 0: plate.Acquisition_start(samples, -1, reportSample, reportForces, interval, skip); break;
            case 1: plate.Acquire_Zero(samples, reportSample, interval, skip); break;
            case 2: plate.Capture_Converter_Start(-1, reportSample, reportForces, interval, skip); break;
            default:
                handlers.requestedSamples = 1;
                plate.Acquire_Single(reportSample, reportForces);
        }
    } catch (const ComponentError&) {
    }
}

// The decoder alone, at every resolution: each count lies in the converter's range and keeps
// only the bits the resolution keeps, is clipped exactly within a step of either end, channels
// the frame does not announce read 0, and the sequence number is byte 12 as it came.
void checkDecoding(protocol::FrameBytes frame) {
    for (std::int32_t bits = 1; bits <= 24; ++bits) {
        const protocol::ResolutionMasks masks = protocol::resolutionMasks(bits);
        const protocol::DecodedFrame decoded = protocol::decodeFrame(frame, masks);
        require(decoded.sequence == frame[12]);
        require(decoded.channels == std::min<int>(frame[2], 3));
        const std::int32_t dropped = (1 << (24 - bits)) - 1;
        const std::int32_t step = 256 - masks.low;
        for (int k = 0; k < 3; ++k) {
            const std::int32_t counts = decoded.counts[static_cast<std::size_t>(k)];
            require(counts >= -protocol::kHighestCount - 1 && counts <= protocol::kHighestCount);
            require((counts & dropped) == 0);
            if (k >= decoded.channels) require(counts == 0 && !decoded.clipped[static_cast<std::size_t>(k)]);
            const bool nearAnEnd = counts >= protocol::kHighestCount - step || counts <= step - protocol::kHighestCount - 1;
            if (k < decoded.channels) require(decoded.clipped[static_cast<std::size_t>(k)] == nearAnEnd);
        }
    }
}

}  // namespace
}  // namespace ravurevare

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ravurevare;
    FuzzedDataProvider input(data, size);
    Host host;
    ZEL_HID_PlateDevice plate(PlateEnvironment{host.sys, host.loop, host.acquisitions});
    ReenteringHandlers handlers(plate, input);
    plate.advise(&handlers);
    configure(plate, input);
    startRun(plate, handlers, input);
    while (input.remaining_bytes() > 0) {
        host.clock.sleepUntil(host.clock.now() + services::millis(input.ConsumeIntegralInRange<int>(0, 3)));
        protocol::Report frame{};
        const auto bytes = input.ConsumeBytes<std::uint8_t>(frame.size());
        std::copy(bytes.begin(), bytes.end(), frame.begin());
        checkDecoding(frame);
        PlateDeviceTestAccess::ProcessFrame(plate, frame);
    }
    plate.unadvise(&handlers);
    return 0;
}
