/*
 * Collects the machine's facts for doctor without opening any plate. It takes the kernel's name
 * and release from uname and the udev version from udevadm, and looks in each rules directory for
 * the plates' rules file. It adds the kernel log's USB and HID lines and, unless the plates are
 * simulated, udev's description of the vendor's hidraw nodes.
 */
#include "doctor_facts.h"

#include <libudev.h>
#include <sys/utsname.h>

#include <cstdio>
#include <filesystem>

#include "common/plate_vendor_id.h"
#include "doctor_kernel_log.h"
#include "platform/linux/udev_objects.h"

namespace ravurevare::tool {
namespace {

constexpr const char* kRulesFile = "70-ravurevare-plates.rules";
// Where udev reads rules from, the administrator's first.
constexpr const char* kRulesDirectories[] = {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/local/lib/udev/rules.d",
                                             "/usr/lib/udev/rules.d", "/lib/udev/rules.d"};

// Runs udevadm through the shell and keeps its first line, up to 63 characters, without the
// trailing newline and spaces. It is empty when the command cannot be started or prints nothing.
std::string udevVersion() {
    FILE* pipe = ::popen("udevadm --version 2>/dev/null", "r");
    if (pipe == nullptr) return {};
    char line[64] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    std::string version = read ? line : "";
    while (!version.empty() && (version.back() == '\n' || version.back() == ' ')) version.pop_back();
    return version;
}

}  // namespace

MachineFacts gatherMachineFacts(bool simulated) {
    MachineFacts facts;
    utsname name{};
    if (::uname(&name) == 0) facts.system = std::string(name.sysname) + " " + name.release;
    facts.udev = udevVersion();
    for (const char* directory : kRulesDirectories) {
        // The error code makes a path that cannot be checked count as no file instead of throwing.
        std::error_code ignored;
        const std::filesystem::path file = std::filesystem::path(directory) / kRulesFile;
        if (std::filesystem::exists(file, ignored)) facts.rulesFiles.push_back(file.string());
    }
    if (const auto log = readKernelLog()) facts.kernelLog = usbLinesOf(*log);
    if (simulated) return facts;
    // A failed udev_new leaves the node list empty.
    const platform::UdevContext udev(udev_new());
    if (udev) facts.nodes = platform::describeHidrawNodes(udev.get(), static_cast<std::uint16_t>(PlateVendorID));
    return facts;
}

}  // namespace ravurevare::tool
