// Closing the plates, or releasing the manager, while a plate has an open-ended run that the
// host has not yet let run: the call returns promptly and every plate it reaches ends stopped.

#include <gtest/gtest.h>

#include "manager/manager_fixture.h"

namespace ravurevare::testing {
namespace {

class ClosingRunsTest : public ManagerFixture {};

TEST_F(ClosingRunsTest, ClosingOrReleasingReturnsPromptlyAndStopsEveryRun) {
    for (const bool release : {false, true}) {
        SCOPED_TRACE(release ? "release" : "PlateDevicesClose");
        const std::string a = plug(release ? u"A2" : u"A1");
        const std::string b = plug(release ? u"B2" : u"B1");
        settle();
        manager().PlateDevicesOpen();
        // Guard: should the call not return, the plates fall silent after a minute, which ends
        // the runs that hold it.
        const auto guard = clock.now() + services::millis(60'000);
        bus.setObserver([&](sim::Micros when, sim::Direction, const std::string&, const std::uint8_t*, std::size_t) {
            if (when < guard) return;
            for (const auto* device : bus.present())
                if (device->firmware) device->firmware->faults().silent = true;
        });

        plate(1)->Acquisition_start();
        sys.Sleep(300);  // a busy host: no messages have run yet
        const auto called = clock.now();
        if (release) {
            releaseManager();
        } else {
            manager().PlateDevicesClose();
        }
        EXPECT_LT(clock.now() - called, services::millis(5'000));
        for (const std::string& path : {a, b}) {
            EXPECT_FALSE(bus.device(path).firmware->acquiring()) << path;
            EXPECT_FALSE(bus.device(path).firmware->analogPowerOn()) << path;
        }
        bus.setObserver({});
        bus.unplug(a);
        bus.unplug(b);
        settle();
    }
}

}  // namespace
}  // namespace ravurevare::testing
