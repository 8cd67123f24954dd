// A busy host loses no frame: while the host's thread is held up (a slow event handler), the
// backend's I/O thread keeps taking every plate's reports off the kernel, whose own queue holds
// only 64 of them. Held up past the depth of the backend's queue, the host sees the loss as the
// plate's frame-sequence gap (BufferOverRun), not as silence.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "common/text.h"
#include "manager/plate_vendor_id.h"
#include "platform/linux/emulation/emulated_plates.h"
#include "platform/linux/linux_system_calls.h"
#include "plate/acquisition_loop.h"
#include "plate/zel_hid_plate_device.h"
#include "services/posix_message_loop.h"

namespace ravurevare::platform {
namespace {

constexpr services::Micros kGuard = services::millis(40000);  // no run here may take longer

// Counts one plate's events; the first time sample `holdAt` comes in, holds the host's thread.
class HoldingSink : public PlateDeviceEvents {
public:
    HoldingSink(std::int32_t holdAt, std::chrono::milliseconds hold) : holdAt_(holdAt), hold_(hold) {}
    void SampleIn(std::int32_t sample, Channels3, Volts3) override {
        ++samples;
        if (sample == holdAt_ && !held_) {
            held_ = true;
            std::this_thread::sleep_for(hold_);
        }
    }
    void TestDone(std::int32_t, const BoundedArray2D<float>&, const BoundedArray2D<float>&) override { done = true; }
    void BufferOverRun(std::int32_t) override { ++overRuns; }
    void ReadTimeout() override { ++readTimeouts; }

    int samples = 0;
    int overRuns = 0;
    int readTimeouts = 0;
    bool done = false;

private:
    std::int32_t holdAt_;
    std::chrono::milliseconds hold_;
    bool held_ = false;
};

class BusyHostTest : public ::testing::Test {
protected:
    // Opens `count` plates at 1000 frames/s; the first one's sink holds the thread.
    void openPlates(int count, std::chrono::milliseconds hold) {
        for (int i = 0; i < count; ++i) {
            sim::PlateConfig config;
            config.serialNumber = u"BUSY00" + text::fromUtf8(std::to_string(i));
            plates.bus().plugPlate(config, sim::DeviceOptions{static_cast<std::uint16_t>(PlateVendorID), 1});
        }
        const auto nodes = plates.expose();
        for (int i = 0; i < count; ++i) {
            sinks.push_back(std::make_unique<HoldingSink>(i == 0 ? 100 : -1, hold));
            devices.push_back(std::make_unique<ZEL_HID_PlateDevice>(PlateEnvironment{sys, loop, acquisitions}));
            devices.back()->advise(sinks.back().get());
            devices.back()->put_DevicePathName(text::widen(nodes[static_cast<std::size_t>(i)]));
            devices.back()->put_AD_Frequency(1000.0f);
        }
    }

    void acquire(std::int32_t samples) {
        for (auto& device : devices) device->Acquisition_start(samples, -1, true, false, 0, 0);
        const bool finished = loop.runUntil(
            [&] {
                for (const auto& sink : sinks)
                    if (!sink->done) return false;
                return true;
            },
            loop.clock().now() + kGuard);
        ASSERT_TRUE(finished);
    }

    explicit BusyHostTest(std::uint32_t queueDepth = 4096) : sys(LinuxSystemOptions{0, queueDepth}) {}

    emulation::EmulatedPlates plates;
    LinuxSystemCalls sys;
    services::PosixMessageLoop loop;
    AcquisitionLoop acquisitions{sys, loop};
    std::vector<std::unique_ptr<HoldingSink>> sinks;
    std::vector<std::unique_ptr<ZEL_HID_PlateDevice>> devices;
};

TEST_F(BusyHostTest, HostHeldForTwoSecondsWhileFourPlatesSendAThousandFramesASecondLosesNone) {
    openPlates(4, std::chrono::milliseconds(2000));
    acquire(3000);
    for (std::size_t i = 0; i < sinks.size(); ++i) {
        EXPECT_EQ(sinks[i]->samples, 3000) << "plate " << i;
        EXPECT_EQ(sinks[i]->overRuns, 0) << "plate " << i;
    }
}

// A queue of 1024 (about a second at 1000 frames/s): a hold of 4.1 s, past the full depth,
// would run into the acquisition's own 3.1 s silence limit first.
class ShallowQueueTest : public BusyHostTest {
protected:
    ShallowQueueTest() : BusyHostTest(1024) {}
};

TEST_F(ShallowQueueTest, HostHeldPastTheQueueDepthSeesTheLossAsAnOverRunNotAsSilence) {
    openPlates(1, std::chrono::milliseconds(2000));
    acquire(4000);
    EXPECT_GT(sinks[0]->overRuns, 0);
    EXPECT_EQ(sinks[0]->readTimeouts, 0);
}

// What the backend's thread saves the host from: a node that no one reads keeps 64 reports and
// loses the rest.
TEST_F(BusyHostTest, NodeThatNoOneReadsKeepsOnly64Reports) {
    openPlates(1, std::chrono::milliseconds(0));
    const int unread = ::open("/dev/hidraw0", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(unread, 0);
    acquire(300);
    devices.clear();  // no keep-alive request brings in a report while the node is read

    int kept = 0;
    std::uint8_t report[64];
    while (::read(unread, report, sizeof report) == 16) ++kept;
    EXPECT_EQ(kept, 64);
    EXPECT_GT(plates.files().kernelDrops("hidraw0"), 300u - 64u);
    ::close(unread);
}

}  // namespace
}  // namespace ravurevare::platform
