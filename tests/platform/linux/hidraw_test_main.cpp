// The test programs of the Linux backend run under umockdev's preload library, which leads
// libudev and /dev into the emulated plates' test bed.

#include <gmock/gmock.h>
#include <sched.h>

#include "support/hidraw_emulation/hidraw_testbed.h"

int main(int argc, char** argv) {
    ravurevare::platform::emulation::runUnderUmockdev(argv);
    // The emulated kernel and USB run in this process, as threads among the others. Where the
    // system allows it (root, or a real-time limit), they and every other thread of the test run
    // ahead of ordinary programs, as the real kernel's work does: otherwise a loaded machine
    // could keep the emulated devices' reports from the backend past the kernel's 64.
    sched_param priority{};
    priority.sched_priority = 1;
    sched_setscheduler(0, SCHED_RR, &priority);
    // And they share one CPU. Every report crosses between the backend's I/O thread and the
    // emulated kernel's thread two or three times; woken on another CPU, which a virtual machine
    // may first have to rouse from idle, each crossing costs many times more and holds the
    // I/O thread up for longer, enough to overflow the kernel's queue of 64 at 4000 reports/s.
    if (const int cpu = sched_getcpu(); cpu >= 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        sched_setaffinity(0, sizeof one, &one);
    }
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
