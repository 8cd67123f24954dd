// Throughput of the data path on simulated plates and the virtual clock: how many data frames
// per second of wall time the component takes from the simulated HID stack through the
// acquisition loop and the frame processing to the data events. Real plates send at most
// 1000 frames a second each; the margin over that is what these numbers show.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "common/text.h"
#include "platform/sim/sim_system_calls.h"
#include "plate/acquisition_loop.h"
#include "plate/zel_hid_plate_device.h"
#include "services/clocked_message_loop.h"
#include "sim/sim_bus.h"

namespace ravurevare {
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

    services::VirtualClock clock;
    sim::SimBus bus;
    platform::SimSystemCalls sys{bus, clock};
    services::ClockedMessageLoop loop{clock};
    AcquisitionLoop acquisitions{sys, loop};
    CompletionCounter counter;
    std::vector<std::unique_ptr<ZEL_HID_PlateDevice>> plates;
};

void BM_PlatesAt1000Hz(benchmark::State& state) {
    const auto plateCount = static_cast<int>(state.range(0));
    constexpr std::int32_t kSamples = 5000;
    Rig rig(plateCount);
    for (auto _ : state) rig.record(kSamples);
    state.SetItemsProcessed(state.iterations() * plateCount * kSamples);
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * plateCount * kSamples, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlatesAt1000Hz)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_CommandWithReply(benchmark::State& state) {
    Rig rig(1);
    for (auto _ : state) benchmark::DoNotOptimize(rig.plates[0]->CMD_GetUSBFrame());
}
BENCHMARK(BM_CommandWithReply);

}  // namespace
}  // namespace ravurevare

BENCHMARK_MAIN();
