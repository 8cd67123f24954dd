/*
 * Makes each device added to the simulated bus a hidraw node: expose() handles only devices added
 * since its last call, names each file after its bus index and plugs it into the testbed; unplug()
 * removes the node from both.
 */
#include "platform/linux/emulation/emulated_plates.h"

namespace ravurevare::platform::emulation {

EmulatedPlates::EmulatedPlates() = default;

// Text after the last '/'; a name without one is returned whole.
std::string EmulatedPlates::name(const std::string& node) { return node.substr(node.rfind('/') + 1); }

std::vector<std::string> EmulatedPlates::expose() {
    std::vector<std::string> nodes;
    for (; exposed_ < bus_.devices().size(); ++exposed_) {
        sim::Device& device = *bus_.devices()[exposed_];
        const int number = static_cast<int>(exposed_);
        const std::string file = files_.addNode("hidraw" + std::to_string(number), device);
        const UsbHidIdentity identity{device.options.vendorId, device.options.productId, device.options.versionNumber};
        nodes.push_back(testbed_.plug(number, identity, file));
    }
    return nodes;
}

void EmulatedPlates::unplug(const std::string& node) {
    files_.unplugNode(name(node));
    testbed_.unplug(node);
}

}  // namespace ravurevare::platform::emulation
