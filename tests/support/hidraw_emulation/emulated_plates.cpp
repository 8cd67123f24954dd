/*
 * Bridges a simulated bus to the hidraw test bed. expose() walks the bus's devices from the
 * counter exposed_ onward. For each one it registers an emulated file node and plugs a
 * /dev/hidrawN whose number is that counter, so bus index, hidraw number and file name stay in
 * step. addInterface() adds one device to the bus and plugs it as interface 1 of an existing
 * plate's USB device. setFormat() and unplug() keep the file system and the test bed in agreement
 * by addressing both through the same node.
 */
#include "support/hidraw_emulation/emulated_plates.h"

#include <stdexcept>

namespace ravurevare::platform::emulation {

EmulatedPlates::EmulatedPlates() = default;

// Keeps the text after the last '/', so "/dev/hidraw3" gives "hidraw3"; with no '/' rfind returns
// npos, npos + 1 wraps to 0, and the whole string comes back.
std::string EmulatedPlates::name(const std::string& node) { return node.substr(node.rfind('/') + 1); }

std::vector<std::string> EmulatedPlates::expose() {
    std::vector<std::string> nodes;
    // exposed_ only grows, so a second call plugs just the devices added to the bus since the last
    // one.
    for (; exposed_ < bus_.devices().size(); ++exposed_) {
        sim::Device& device = *bus_.devices()[exposed_];
        // An empty sameDeviceAs and interface 0 give the device a USB device of its own.
        nodes.push_back(exposeDevice(device, {}, 0));
    }
    return nodes;
}

std::string EmulatedPlates::exposeDevice(sim::Device& device, const std::string& sameDeviceAs, int interfaceNumber) {
    // In both callers this equals the device's index on the bus, which is what lets addInterface
    // read a node's number back as a bus index.
    const int number = static_cast<int>(exposed_);
    const std::string name = "hidraw" + std::to_string(number);
    const std::string file = files_.addNode(name, device);
    const UsbHidIdentity identity{device.options.vendorId, device.options.productId, device.options.versionNumber};
    const std::string node = testbed_.plug(number, identity, file, sameDeviceAs, interfaceNumber);
    NodeFormat format;
    // Only a device with firmware starts with a plate's descriptor; any other keeps NodeFormat's
    // default.
    format.plateDescriptor = device.firmware != nullptr;
    setFormat(node, format);
    return node;
}

std::string EmulatedPlates::addInterface(const std::string& plateNode, const NodeFormat& format) {
    // After plugOther appends, the new device's index is the old bus size, so the number
    // exposeDevice takes from exposed_ matches it only if every earlier device is already exposed.
    if (exposed_ != bus_.devices().size()) throw std::logic_error("expose the plates before adding an interface");
    // The trailing digits of the node are the bus index, e.g. "/dev/hidraw2" gives device 2; at()
    // throws std::out_of_range past the bus's end.
    const std::size_t index = std::stoul(plateNode.substr(plateNode.find_last_not_of("0123456789") + 1));
    const sim::Device& plate = *bus_.devices().at(index);
    sim::Device& other = bus_.plugOther(sim::DeviceOptions{plate.options.vendorId, plate.options.productId});
    const std::string node = exposeDevice(other, plateNode, 1);
    // Incremented only after exposeDevice, which reads exposed_ as the new node's number.
    ++exposed_;
    // Replaces the default format that exposeDevice just set.
    setFormat(node, format);
    return node;
}

void EmulatedPlates::setFormat(const std::string& node, const NodeFormat& format) {
    // The file system is keyed by the short name, the test bed by the full node path.
    files_.setFormat(name(node), format);
    testbed_.setReportDescriptor(node, reportDescriptorOf(format));
}

void EmulatedPlates::unplug(const std::string& node) {
    files_.unplugNode(name(node));
    testbed_.unplug(node);
}

}  // namespace ravurevare::platform::emulation
