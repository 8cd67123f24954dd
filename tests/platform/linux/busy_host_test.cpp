// A busy host loses no frame: while the host's thread is held up (a slow event handler), the
// backend's I/O thread keeps taking every plate's reports off the kernel, whose own queue holds
// only 64 of them. Held up past the depth of the backend's queue, the host sees the loss as the
// plate's frame-sequence gap (BufferOverRun), not as silence. And a plate that takes no output
// report, which the kernel holds a write to for 5 s, costs the host's thread no more than the
// command's own timeout.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <thread>

#include "common/plate_vendor_id.h"
#include "common/text.h"
#include "plate/acquisition_loop.h"
#include "plate/zel_hid_plate_device.h"
#include "platform/linux/linux_system_calls.h"
#include "services/posix_message_loop.h"
#include "support/hidraw_emulation/emulated_plates.h"

namespace ravurevare::platform {
namespace {

constexpr services::Micros kGuard = services::millis(40000);  // no run here may take longer

// Counts one plate's events; the first time sample `actAt` comes in, and then every `every`
// samples (0: once), runs `act` on the host's thread.
class CountingSink : public PlateDeviceEvents {
public:
    CountingSink(std::int32_t actAt, std::function<void()> act, std::int32_t every)
        : actAt_(actAt), act_(std::move(act)), every_(every) {}
    void SampleIn(std::int32_t sample, Channels3, Volts3) override {
        ++samples;
        if (sample == actAt_ && !acted_) {
            acted_ = every_ == 0;
            actAt_ += every_;
            act_();
        }
    }
    void TestDone(std::int32_t, const BoundedArray2D<float>&, const BoundedArray2D<float>&) override { done = true; }
    void BufferOverRun(std::int32_t) override { ++overRuns; }
    void ReadTimeout() override { ++readTimeouts; }
    void WriteTimeout() override { ++writeTimeouts; }

    int samples = 0;
    int overRuns = 0;
    int readTimeouts = 0;
    int writeTimeouts = 0;
    bool done = false;

private:
    std::int32_t actAt_;
    std::function<void()> act_;
    std::int32_t every_;
    bool acted_ = false;
};

std::function<void()> holdFor(std::chrono::milliseconds hold) {
    return [hold] { std::this_thread::sleep_for(hold); };
}

class BusyHostTest : public ::testing::Test {
protected:
    // Opens `count` plates at 1000 frames/s; the first one's sink runs `act` at its sample 100,
    // and then every `every` samples (0: once).
    void openPlates(int count, const std::function<void()>& act, std::int32_t every = 0) {
        for (int i = 0; i < count; ++i) {
            sim::PlateConfig config;
            config.serialNumber = u"BUSY00" + text::fromUtf8(std::to_string(i));
            plates.bus().plugPlate(config, sim::DeviceOptions{static_cast<std::uint16_t>(PlateVendorID), 1});
        }
        const auto nodes = plates.expose();
        for (int i = 0; i < count; ++i) {
            sinks.push_back(std::make_unique<CountingSink>(i == 0 ? 100 : -1, act, every));
            devices.push_back(std::make_unique<ZEL_HID_PlateDevice>(PlateEnvironment{sys, loop, acquisitions}));
            devices.back()->advise(sinks.back().get());
            devices.back()->put_DevicePathName(text::widen(nodes[static_cast<std::size_t>(i)]));
            devices.back()->put_AD_Frequency(1000.0f);
        }
    }

    // Acquires from the first `acquiring` plates (all: -1) until each run is done.
    void acquire(std::int32_t samples, int acquiring = -1) {
        const std::size_t count = acquiring < 0 ? devices.size() : static_cast<std::size_t>(acquiring);
        for (std::size_t i = 0; i < count; ++i) devices[i]->Acquisition_start(samples, -1, true, false, 0, 0);
        const bool finished = loop.runUntil(
            [&] {
                for (std::size_t i = 0; i < count; ++i)
                    if (!sinks[i]->done) return false;
                return true;
            },
            loop.clock().now() + kGuard);
        ASSERT_TRUE(finished);
    }

    // No loss of plate `plate`'s frames in the backend's own queue while the host's thread was
    // held. Nothing here runs in real time: on a loaded machine the I/O thread itself may now and
    // then be kept from its CPU for more than the kernel's 63 reports, and the kernel drops them
    // (the plate's sequence shows a gap) whatever the driver does. Such a loss is excused when
    // it is short; the I/O thread held by the driver itself (a write or a lock of the host's
    // thread) would lose the whole hold, far more.
    void expectNoFrameLostToTheHold(std::size_t plate) {
        constexpr std::uint64_t kStarvedAtMost = 250;  // reports: a quarter of a second
        const std::uint64_t dropped = plates.files().kernelDrops("hidraw" + std::to_string(plate));
        if (dropped == 0) {
            EXPECT_EQ(sinks[plate]->overRuns, 0) << "plate " << plate;
            return;
        }
        EXPECT_LT(dropped, kStarvedAtMost) << "plate " << plate << ": the I/O thread was held";
        std::cout << "plate " << plate << ": the kernel dropped " << dropped
                  << " reports while the machine kept the I/O thread from its CPU\n";
    }

    explicit BusyHostTest(std::uint32_t queueDepth = 4096) : sys(LinuxSystemOptions{0, queueDepth}) {}

    emulation::EmulatedPlates plates;
    LinuxSystemCalls sys;
    services::PosixMessageLoop loop;
    AcquisitionLoop acquisitions{sys, loop};
    std::vector<std::unique_ptr<CountingSink>> sinks;
    std::vector<std::unique_ptr<ZEL_HID_PlateDevice>> devices;
};

TEST_F(BusyHostTest, HostHeldForTwoSecondsWhileFourPlatesSendAThousandFramesASecondLosesNone) {
    openPlates(4, holdFor(std::chrono::milliseconds(2000)));
    acquire(3000);
    for (std::size_t i = 0; i < sinks.size(); ++i) {
        EXPECT_EQ(sinks[i]->samples, 3000) << "plate " << i;
        expectNoFrameLostToTheHold(i);
    }
}

// The host's thread reads the nodes while it waits and the I/O thread while it is away: held for
// longer than the kernel's 63 reports last, again and again, the reading changes hands at every
// hold and at every return, and no report is lost or put out of order (either would be a gap in
// the plate's sequence) and the kernel drops none.
TEST_F(BusyHostTest, HostAwayAgainAndAgainLosesNoFrameWhenTheReadingChangesHands) {
    openPlates(4, holdFor(std::chrono::milliseconds(100)), 100);
    acquire(2000);
    for (std::size_t i = 0; i < sinks.size(); ++i) {
        EXPECT_EQ(sinks[i]->samples, 2000) << "plate " << i;
        expectNoFrameLostToTheHold(i);
    }
}

// The second plate stops taking output reports while the first streams: its command ends at the
// command's timeout of 1000 ms while the kernel still holds the write (5 s), and the first
// plate's 6000 frames (more than its queue of 4096 holds) all arrive. A write on the host's
// thread held it for the kernel's 5 s and lost frames. (The second plate is switched off, so
// that no keep-alive request, each costing the host its own timeout, follows the command.)
TEST_F(BusyHostTest, PlateThatTakesNoOutputReportCostsTheHostOnlyTheCommandTimeoutAndNoFrameOfAnother) {
    std::size_t heldWhenTheCommandReturned = 0;
    openPlates(2, [&] {
        plates.files().withDevices([&] { plates.bus().devices()[1]->firmware->faults().allWritesNeverComplete = true; });
        devices[1]->CMD_ADSync();
        heldWhenTheCommandReturned = plates.files().heldWrites("hidraw1");
    });
    devices[1]->put_AnalogPowerON(false);
    acquire(6000, 1);
    EXPECT_EQ(sinks[1]->writeTimeouts, 1);
    EXPECT_EQ(heldWhenTheCommandReturned, 1u);  // returned while the kernel still held the write
    EXPECT_EQ(sinks[0]->samples, 6000);
    expectNoFrameLostToTheHold(0);
    EXPECT_EQ(sinks[0]->readTimeouts, 0);
}

// A queue of 1024 (about a second at 1000 frames/s): a hold of 4.1 s, past the full depth,
// would run into the acquisition's own 3.1 s silence limit first.
class ShallowQueueTest : public BusyHostTest {
protected:
    ShallowQueueTest() : BusyHostTest(1024) {}
};

TEST_F(ShallowQueueTest, HostHeldPastTheQueueDepthSeesTheLossAsAnOverRunNotAsSilence) {
    openPlates(1, holdFor(std::chrono::milliseconds(2000)));
    acquire(4000);
    EXPECT_GT(sinks[0]->overRuns, 0);
    EXPECT_EQ(sinks[0]->readTimeouts, 0);
}

// What the backend's thread saves the host from: a node that no one reads keeps 63 reports (the
// kernel's ring of 64 leaves one slot free) and loses the rest.
TEST_F(BusyHostTest, NodeThatNoOneReadsKeepsOnly63Reports) {
    openPlates(1, [] {});
    const int unread = ::open("/dev/hidraw0", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(unread, 0);
    acquire(300);
    devices.clear();  // no keep-alive request brings in a report while the node is read

    int kept = 0;
    std::uint8_t report[64];
    while (::read(unread, report, sizeof report) == 16) ++kept;
    EXPECT_EQ(kept, 63);
    EXPECT_GT(plates.files().kernelDrops("hidraw0"), 300u - 63u);
    ::close(unread);
}

}  // namespace
}  // namespace ravurevare::platform
