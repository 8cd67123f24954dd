#pragma once
// A umockdev test bed that makes libudev see hidraw devices: for each one a USB device (idVendor,
// idProduct, bcdDevice), its interface (bInterfaceNumber, its endpoints' ep_XX directories),
// the HID device on it (HID_ID, the
// report descriptor in sysfs) and the hidraw device with its node
// /dev/hidrawN, which leads to a file of the caller's choosing (an emulated node), processed by
// udev (an entry in its database) as udev has processed a device whose rules have run. Plugging and
// unplugging send the "add" and "remove" uevents that a udev monitor receives.
//
// libudev and the node only lead into the test bed in a process that runs under umockdev's
// preload library (runUnderUmockdev).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;

namespace ravurevare::platform::emulation {

// An interrupt endpoint of the interface, at full speed (bInterval in milliseconds).
struct InterruptEndpoint {
    std::uint8_t address = 0x81;  // bit 7: IN
    std::uint8_t bInterval = 1;
};

struct UsbHidIdentity {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t versionNumber = 0;
};

class HidrawTestbed {
public:
    // Throws std::runtime_error outside umockdev's preload.
    HidrawTestbed();
    ~HidrawTestbed();
    HidrawTestbed(const HidrawTestbed&) = delete;
    HidrawTestbed& operator=(const HidrawTestbed&) = delete;

    // Adds /dev/hidraw<number>, leading to `nodeTarget`, on a USB device of its own or as
    // another interface of the USB device of the node `sameDeviceAs`; returns the node.
    std::string plug(int number, const UsbHidIdentity& identity, const std::string& nodeTarget,
                     const std::string& sameDeviceAs = {}, int interfaceNumber = 0);
    // The report descriptor that sysfs shows for the node's HID device.
    void setReportDescriptor(const std::string& node, std::vector<std::uint8_t> descriptor);
    // The interface of the node carries these endpoints from now on (a plugged one carries an
    // interrupt IN 0x81 and an interrupt OUT 0x01, each with bInterval 1).
    void setEndpoints(const std::string& node, const std::vector<InterruptEndpoint>& endpoints);
    // Sends "remove" for the hidraw devices of the node's USB device and takes the USB device
    // out of sysfs, every interface with it.
    void unplug(const std::string& node);

private:
    UMockdevTestbed* testbed_;
    std::map<std::string, std::string> usbDevices_;   // node -> syspath of its USB device
    std::map<std::string, std::string> interfaces_;     // node -> syspath of its USB interface
    std::map<std::string, std::string> hidDevices_;     // node -> syspath of its HID device
    std::map<std::string, std::string> hidrawDevices_;  // node -> syspath of its hidraw device
};

// Makes sure the process runs under umockdev's preload library: when it does not, runs the
// program again (same arguments), in a mount namespace with a /run/udev of its own (where the
// test bed marks its devices as processed by udev), with the library preloaded (after the address sanitizer's
// runtime, when the program has one, which must come first). Returns only under the preload.
void runUnderUmockdev(char** argv);

}  // namespace ravurevare::platform::emulation
