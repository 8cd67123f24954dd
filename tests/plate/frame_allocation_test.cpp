// The per-frame path allocates nothing: decoding, conversion, events and storing work on fixed
// arrays and on run buffers sized before the run. Counted with a replaced global operator new,
// so this test has an executable of its own.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "plate_fixture.h"

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    if (counting) ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace ravurevare::testing {
namespace {

// A sink that reads what it is given without allocating.
class ReadingSink : public PlateDeviceEvents {
public:
    void SampleIn(std::int32_t, Channels3 counts, Volts3 volts) override { sum += counts[0] + volts[0]; }
    void ForcesIn(std::int32_t, Forces3 forces, Volts3) override { sum += forces[0]; }
    void BufferOverRun(std::int32_t) override { ++problems; }
    void DataClipped(std::int32_t) override { ++problems; }
    double sum = 0;
    int problems = 0;
};

std::array<std::uint8_t, 17> frame(std::uint8_t sequence, std::int32_t counts) {
    std::array<std::uint8_t, 17> f{};
    f[1] = 9;
    f[2] = 3;
    for (int ch = 0; ch < 3; ++ch)
        for (int b = 0; b < 3; ++b) f[static_cast<std::size_t>(3 + 3 * ch + b)] = static_cast<std::uint8_t>(counts >> (8 * b));
    f[12] = sequence;
    return f;
}

using FrameAllocationTest = PlateFixture;

TEST_F(FrameAllocationTest, ProcessingFramesAllocatesNothing) {
    auto plate = openPlate();
    ReadingSink sink;
    plate->advise(&sink);
    plate->unadvise(&log);  // the test log keeps text, which allocates

    const struct {
        const char* what;
        std::function<void()> start;
    } runs[] = {
        {"run reporting every sample", [&] { plate->Acquisition_start(5000, -1, true, true, 0, 0); }},
        {"zeroing run", [&] { plate->Acquire_Zero(5000, true, 0, 0); }},
    };
    for (const auto& run : runs) {
        run.start();
        std::uint8_t sequence = 1;
        allocations = 0;
        counting = true;
        for (int i = 0; i < 4000; ++i) {
            PlateDeviceTestAccess::ProcessFrame(*plate, frame(sequence, 1000 + i));
            sequence = static_cast<std::uint8_t>(sequence == 255 ? 0 : sequence + 1);
        }
        counting = false;
        EXPECT_EQ(allocations, 0) << run.what;
        EXPECT_EQ(sink.problems, 0) << run.what;
        plate->Capture_Converter_Stop();
    }
    EXPECT_NE(sink.sum, 0.0);
}

}  // namespace
}  // namespace ravurevare::testing
