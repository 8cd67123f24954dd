#pragma once
// Plates on Linux without the hardware: the devices of a simulated bus, each served as an
// emulated hidraw node (EmulatedHidrawFs) that a umockdev test bed presents to libudev as
// /dev/hidrawN with its USB and HID parents (HidrawTestbed). The backend's own udev
// enumeration, monitor, open, read, write, poll and ioctl run against them unchanged.
//
// Needs umockdev's preload library (runUnderUmockdev).

#include <map>
#include <string>

#include "sim/sim_bus.h"
#include "support/hidraw_emulation/emulated_hidraw_fs.h"
#include "support/hidraw_emulation/hidraw_testbed.h"

namespace ravurevare::platform::emulation {

class EmulatedPlates {
public:
    EmulatedPlates();

    // The bus whose devices expose() plugs in; change its plates only inside files().withDevices.
    sim::SimBus& bus() { return bus_; }
    EmulatedHidrawFs& files() { return files_; }

    // Plugs every bus device not plugged yet in as the next /dev/hidrawN, in bus order (each
    // announced by an "add" uevent); returns their nodes.
    std::vector<std::string> expose();
    // A second HID interface (1) on the USB device of `plateNode`, with a node of its own, whose
    // device has the plate's vendor and product and describes its reports so; returns its node.
    // Call it after expose().
    std::string addInterface(const std::string& plateNode, const NodeFormat& format);
    // From now on the node's device describes (HIDIOCGRDESC and sysfs) and sends its reports so.
    // A plate's node starts as a plate's, any other device's as a keyboard's.
    void setFormat(const std::string& node, const NodeFormat& format);
    // The node's USB interface has these endpoints from now on (HidrawTestbed::setEndpoints).
    void setEndpoints(const std::string& node, const std::vector<InterruptEndpoint>& endpoints) {
        testbed_.setEndpoints(node, endpoints);
    }
    // The plate's node stops working (as an unplugged hidraw node does) and its devices leave
    // udev with a "remove" uevent.
    void unplug(const std::string& node);
    // Opens of the node fail with `errnum`, as EmulatedHidrawFs::refuseOpens.
    void refuseOpens(const std::string& node, int errnum) { files_.refuseOpens(name(node), errnum); }

private:
    static std::string name(const std::string& node);
    std::string exposeDevice(sim::Device& device, const std::string& sameDeviceAs, int interfaceNumber);

    sim::SimBus bus_;
    EmulatedHidrawFs files_;  // mounted before the test bed leads /dev into itself
    HidrawTestbed testbed_;
    std::size_t exposed_ = 0;
};

}  // namespace ravurevare::platform::emulation
