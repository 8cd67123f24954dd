// The test programs of the Linux backend run under umockdev's preload library, which leads
// libudev and /dev into the emulated plates' test bed.

#include <gmock/gmock.h>
#include <sched.h>

#include "platform/linux/emulation/hidraw_testbed.h"

int main(int argc, char** argv) {
    ravurevare::platform::emulation::runUnderUmockdev(argv);
    // The emulated kernel and USB run in this process, as threads among the others. Where the
    // system allows it (root, or a real-time limit), they and every other thread of the test run
    // ahead of ordinary programs, as the real kernel's work does: otherwise a loaded machine
    // could keep the emulated devices' reports from the backend past the kernel's 64.
    sched_param priority{};
    priority.sched_priority = 1;
    sched_setscheduler(0, SCHED_RR, &priority);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
