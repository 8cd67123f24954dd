// The test programs of the Linux backend run under umockdev's preload library, which leads
// libudev and /dev into the emulated plates' test bed.

#include <gmock/gmock.h>

#include "platform/linux/emulation/hidraw_testbed.h"

int main(int argc, char** argv) {
    ravurevare::platform::emulation::runUnderUmockdev(argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
