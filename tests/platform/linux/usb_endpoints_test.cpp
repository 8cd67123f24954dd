// The endpoints of a USB interface are read as drivers/usb/core/endpoint.c lays them out in
// sysfs: a directory per endpoint, hexadecimal address and bInterval.

#include "platform/linux/usb_endpoints.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace ravurevare::platform {
namespace {

void attribute(const std::filesystem::path& directory, const char* name, const char* value) {
    std::filesystem::create_directories(directory);
    std::ofstream(directory / name) << value << '\n';
}

TEST(UsbEndpointsTest, ReadsEachEndpointDirectoryOfTheInterfaceAsTheKernelPrintsIt) {
    const std::filesystem::path interface = std::filesystem::path(::testing::TempDir()) / "usb_endpoints_1-3:1.0";
    std::filesystem::remove_all(interface);
    // The kernel's own layout: the OUT endpoint listed first by readdir, bInterval 10 ms in hex.
    attribute(interface / "ep_02", "bEndpointAddress", "02");
    attribute(interface / "ep_02", "type", "Interrupt");
    attribute(interface / "ep_02", "direction", "out");
    attribute(interface / "ep_02", "bInterval", "0a");
    attribute(interface / "ep_02", "interval", "10ms");
    attribute(interface / "ep_81", "bEndpointAddress", "81");
    attribute(interface / "ep_81", "type", "Interrupt");
    attribute(interface / "ep_81", "direction", "in");
    attribute(interface / "ep_81", "bInterval", "01");
    attribute(interface / "ep_81", "interval", "1ms");
    attribute(interface, "bInterfaceNumber", "00");                  // not an endpoint
    std::filesystem::create_directories(interface / "power");        // neither
    std::filesystem::create_directories(interface / "ep_83");        // no attributes: passed over

    const auto endpoints = readUsbEndpoints(interface.string());
    ASSERT_EQ(endpoints.size(), 2u);
    EXPECT_EQ(endpoints[0].address, 0x02);
    EXPECT_EQ(endpoints[0].bInterval, 10);
    EXPECT_EQ(endpoints[0].interval, "10ms");
    EXPECT_TRUE(endpoints[0].interruptOut());
    EXPECT_EQ(endpoints[1].address, 0x81);
    EXPECT_TRUE(endpoints[1].interruptIn());
    EXPECT_FALSE(endpoints[1].interruptOut());

    EXPECT_TRUE(readUsbEndpoints((interface / "missing").string()).empty());
}

}  // namespace
}  // namespace ravurevare::platform
