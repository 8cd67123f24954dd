/*
 * Reads the endpoint descriptions of one USB interface from its sysfs directory: each "ep_"
 * subdirectory becomes one UsbEndpoint built from its attribute files. Entries without a readable
 * address are skipped, and the result is sorted by address, because readdir gives no fixed order.
 */
#include "platform/linux/usb_endpoints.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace ravurevare::platform {
namespace {

// An attribute's first line; sysfs attributes are small, and a line longer than this is none
// that the kernel writes here.
std::string attribute(const std::string& directory, const char* name) {
    std::ifstream file(directory + "/" + name);
    std::string line;
    // A missing file, an empty first line or one longer than 32 characters all give an empty
    // string.
    if (!file || !std::getline(file, line) || line.size() > 32) return {};
    return line;
}

// Parses as hex, so bEndpointAddress "81" gives 129; an empty attribute gives -1.
int hexAttribute(const std::string& directory, const char* name) {
    const std::string text = attribute(directory, name);
    return text.empty() ? -1 : static_cast<int>(std::strtol(text.c_str(), nullptr, 16));
}

}  // namespace

std::vector<UsbEndpoint> readUsbEndpoints(const std::string& interfaceDirectory) {
    std::vector<UsbEndpoint> endpoints;
    DIR* directory = ::opendir(interfaceDirectory.c_str());
    if (directory == nullptr) return endpoints;
    while (const dirent* entry = ::readdir(directory)) {
        if (std::strncmp(entry->d_name, "ep_", 3) != 0) continue;
        const std::string path = interfaceDirectory + "/" + entry->d_name;
        UsbEndpoint endpoint;
        endpoint.address = hexAttribute(path, "bEndpointAddress");
        // An address of -1 means the attribute could not be read, so that entry is not listed.
        if (endpoint.address < 0) continue;
        endpoint.type = attribute(path, "type");
        endpoint.direction = attribute(path, "direction");
        endpoint.bInterval = hexAttribute(path, "bInterval");
        endpoint.interval = attribute(path, "interval");
        endpoints.push_back(endpoint);
    }
    ::closedir(directory);
    // Sorting by the numeric address puts 0x01 before 0x81.
    std::sort(endpoints.begin(), endpoints.end(), [](const auto& a, const auto& b) { return a.address < b.address; });
    return endpoints;
}

}  // namespace ravurevare::platform
