// The data path's cost on simulated plates and the virtual clock, in CPU time: the full stack
// (simulated HID stack, acquisition loop, frame processing, data events) for 1, 4 and 16 plates
// at 1000 frames a second each; the frame processing alone, without and with data events; one
// command with its reply. Real plates send at most 1000 frames a second each: the margin over
// that is what these numbers show. The real-clock run (real_clock_run.cpp) measures the driver
// apart from the simulated plates.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "common/text.h"
#include "platform/sim/sim_system_calls.h"
#include "plate/acquisition_loop.h"
#include "plate/zel_hid_plate_device.h"
#include "services/clocked_message_loop.h"
#include "sim/sim_bus.h"

namespace ravurevare {

// Reaches the frame processing, as the plates collection reaches the plate's internals.
struct PlateDeviceTestAccess {
    static void ProcessFrame(ZEL_HID_PlateDevice& plate, std::span<const std::uint8_t, 17> frame) {
        plate.ProcessFrame(frame);
    }
};

namespace {

class CompletionCounter : public PlateDeviceEvents {
public:
    void TestDone(std::int32_t, const BoundedArray2D<float>&, const BoundedArray2D<float>&) override { ++done; }
    int done = 0;
};

struct Rig {
    explicit Rig(int plates) {
        for (int i = 0; i < plates; ++i) {
            sim::PlateConfig config;
            config.noiseCounts = 50;
            config.noiseSeed = static_cast<std::uint32_t>(i + 1);
            sim::DeviceOptions options;
            options.vendorId = 0x2B9F;
            options.productId = 1;
            const std::string path = bus.plugPlate(config, options).options.path;
            auto plate = std::make_unique<ZEL_HID_PlateDevice>(PlateEnvironment{sys, loop, acquisitions});
            plate->advise(&counter);
            plate->put_DevicePathName(text::widen(path));
            plate->put_AD_Frequency(1000.0f);
            this->plates.push_back(std::move(plate));
        }
    }

    // Every plate records `samples` frames from one start frame; returns when all are done.
    void record(std::int32_t samples) {
        counter.done = 0;
        const std::int32_t start = (plates[0]->CMD_GetUSBFrame() + 200) % 2048;
        for (auto& plate : plates) plate->Acquisition_start(samples, start, true, true, 200, 0);
        const auto expected = static_cast<int>(plates.size());
        loop.runUntil([&] { return counter.done == expected; }, clock.now() + services::millis(3'600'000));
    }

    // The worst plate's figures of the last run.
    LatencyFigures worstLatency() const {
        LatencyFigures worst;
        for (const auto& plate : plates) {
            const LatencyFigures f = plate->latencyFigures();
            worst.p99Micros = std::max(worst.p99Micros, f.p99Micros);
            worst.maxMicros = std::max(worst.maxMicros, f.maxMicros);
            worst.mostPerPass = std::max(worst.mostPerPass, f.mostPerPass);
        }
        return worst;
    }

    services::VirtualClock clock;
    sim::SimBus bus;
    platform::SimSystemCalls sys{bus, clock};
    services::ClockedMessageLoop loop{clock};
    AcquisitionLoop acquisitions{sys, loop};
    CompletionCounter counter;
    std::vector<std::unique_ptr<ZEL_HID_PlateDevice>> plates;
};

// Frames per CPU second; the latency counters are virtual time, where only a handler that holds
// the thread makes a report wait.
void BM_PlatesAt1000Hz(benchmark::State& state) {
    const auto plateCount = static_cast<int>(state.range(0));
    constexpr std::int32_t kSamples = 5000;
    Rig rig(plateCount);
    for (auto _ : state) rig.record(kSamples);
    state.SetItemsProcessed(state.iterations() * plateCount * kSamples);
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * plateCount * kSamples, benchmark::Counter::kIsRate);
    const LatencyFigures worst = rig.worstLatency();
    state.counters["p99_us"] = static_cast<double>(worst.p99Micros);
    state.counters["max_us"] = static_cast<double>(worst.maxMicros);
    state.counters["most/pass"] = worst.mostPerPass;
}
BENCHMARK(BM_PlatesAt1000Hz)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

// One data frame through decoding, conversion and (with events) SampleIn and ForcesIn to an
// empty handler, in a converter capture that stores nothing.
void BM_ProcessFrame(benchmark::State& state, bool events) {
    Rig rig(1);
    ZEL_HID_PlateDevice& plate = *rig.plates[0];
    PlateDeviceEvents quiet;
    plate.advise(&quiet);
    plate.Capture_Converter_Start(-1, events, events, 0, 0);
    std::array<std::uint8_t, 17> frame{0, 9, 3, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x10};
    for (auto _ : state) {
        ++frame[12];  // in sequence: no over-run event
        PlateDeviceTestAccess::ProcessFrame(plate, frame);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_ProcessFrame, NoEvents, false);
BENCHMARK_CAPTURE(BM_ProcessFrame, TwoEvents, true);

void BM_CommandWithReply(benchmark::State& state) {
    Rig rig(1);
    for (auto _ : state) benchmark::DoNotOptimize(rig.plates[0]->CMD_GetUSBFrame());
}
BENCHMARK(BM_CommandWithReply);

}  // namespace
}  // namespace ravurevare

BENCHMARK_MAIN();
