#pragma once
// What `doctor` finds out about the machine the plates are attached to, apart from the plates
// themselves: the kernel and udev, whether the udev rules file is installed, and every hidraw
// node of the plates' vendor as udev and sysfs describe it (nothing is opened to learn it), and
// what the kernel's log says about USB and HID.

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/node_facts.h"

namespace ravurevare::tool {

struct MachineFacts {
    std::string system;                    // kernel name and release ("Linux 6.1.0-18-amd64")
    std::string udev;                      // udevadm --version; empty when unknown
    std::vector<std::string> rulesFiles;   // where the plates' rules file is installed
    std::vector<platform::HidrawNodeFacts> nodes;
    // The kernel log's last lines about USB and HID; nullopt when the kernel does not let this
    // user read its log.
    std::optional<std::vector<std::string>> kernelLog;
};

// With `simulated`, the plates are not the machine's: nodes are not looked for.
MachineFacts gatherMachineFacts(bool simulated);

}  // namespace ravurevare::tool
