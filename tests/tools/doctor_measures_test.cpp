// The doctor's write times are kept per plate's path from what the backend's writers tell, and
// nothing is kept once the doctor stops watching.

#include "doctor_measures.h"

#include <gtest/gtest.h>

namespace ravurevare::tool {
namespace {

using namespace std::chrono_literals;

class FakeBackend final : public platform::BackendMeasures {
public:
    std::chrono::nanoseconds ioThreadCpuTime() override { return cpu; }
    void observeWrites(WriteObserver next) override { observer = std::move(next); }

    std::chrono::nanoseconds cpu{0};
    WriteObserver observer;
};

TEST(DoctorMeasuresTest, WriteTimesArePerPathAndTheIoThreadsCpuIsSharedOverTheFrames) {
    FakeBackend backend;
    DoctorMeasures measures(&backend);
    ASSERT_TRUE(backend.observer);
    for (int i = 0; i < 98; ++i) backend.observer("/dev/hidraw0", 1ms);
    backend.observer("/dev/hidraw0", 2ms);
    backend.observer("/dev/hidraw0", 5s);  // a write the kernel gave up on
    backend.observer("/dev/hidraw1", 3ms);
    backend.cpu = 1s;
    measures.recordingStarts();
    backend.cpu = 1s + 20ms;
    measures.recordingEnded(10000);
    measures.stop();
    EXPECT_FALSE(backend.observer);

    const auto first = measures.writesTo("/dev/hidraw0");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->reports, 100u);
    EXPECT_EQ(first->p50Micros, 1000);
    EXPECT_EQ(first->p99Micros, 2000);
    EXPECT_EQ(first->maxMicros, 5000000);
    EXPECT_EQ(measures.writesTo("/dev/hidraw1")->maxMicros, 3000);
    EXPECT_EQ(measures.writesTo("/dev/hidraw2")->reports, 0u);  // a plate that took no command
    ASSERT_TRUE(measures.cpu().ioThreadMicros);
    EXPECT_DOUBLE_EQ(*measures.cpu().ioThreadMicros, 2.0);
    EXPECT_EQ(measures.cpu().frames, 10000);
}

TEST(DoctorMeasuresTest, WithoutABackendNeitherWritesNorTheIoThreadAreMeasured) {
    DoctorMeasures measures(nullptr);
    measures.recordingStarts();
    measures.recordingEnded(100);
    EXPECT_FALSE(measures.writesTo("sim"));
    EXPECT_FALSE(measures.cpu().ioThreadMicros);
}

}  // namespace
}  // namespace ravurevare::tool
