#include "transport/hid_discovery.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "common/text.h"
#include "transport/hid_usb_functions.h"

namespace ravurevare::HID_USB_Functions {

using namespace platform::win;

namespace {

constexpr std::uint32_t kAttributesSize = 12;

// Identifiers are compared as the 16-bit patterns the device reports, whatever their sign here.
std::uint16_t pattern(std::int16_t value) { return static_cast<std::uint16_t>(value); }

// "vid_2B9F": the prefix and four upper-case hexadecimal digits.
std::string idToken(const char* prefix, std::int16_t id) {
    char token[16];
    std::snprintf(token, sizeof token, "%s%04X", prefix, static_cast<unsigned>(pattern(id)));
    return token;
}

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// An interface that will not open for the probe still counts when its path names the vendor
// and product: Windows keeps some HID interfaces (keyboards, mice) exclusive, and a plate that
// another program holds open must not vanish from the list.
bool pathNamesDevice(const std::string& path, std::int16_t vendorId, std::int16_t productId) {
    const std::string haystack = lowerCase(path);
    return haystack.find(lowerCase(idToken("vid_", vendorId))) != std::string::npos &&
           haystack.find(lowerCase(idToken("pid_", productId))) != std::string::npos;
}

}  // namespace

bool MatchHidAttributes(platform::SystemCalls& sys, platform::Handle device, std::int16_t vendorId,
                        std::int16_t productId, std::int16_t versionNumber) {
    if (device == platform::kInvalidHandle) return false;
    platform::HidAttributes attributes;
    attributes.size = kAttributesSize;
    if (!sys.HidD_GetAttributes(device, attributes)) return false;
    return attributes.vendorId == pattern(vendorId) && attributes.productId == pattern(productId) &&
           (versionNumber == 0 || attributes.versionNumber == pattern(versionNumber));
}

std::optional<PathList> FindMatchingPaths(platform::SystemCalls& sys, std::int16_t vendorId,
                                          std::int16_t productId, std::int16_t versionNumber) {
    PathList found;
    const bool listed = EnumHidInterfaces(sys, [&](const std::string& path) {
        const platform::Handle probe = sys.CreateFileA(path, kGenericRead | kGenericWrite,
                                                       kFileShareRead | kFileShareWrite, kOpenExisting, 0);
        if (probe != platform::kInvalidHandle) {
            if (MatchHidAttributes(sys, probe, vendorId, productId, versionNumber))
                found.push_back(text::trimSpaces(path));
            if (!sys.CloseHandle(probe)) ReportApiError(sys, "CloseHandle");
        } else if (pathNamesDevice(path, vendorId, productId)) {
            found.push_back(text::trimSpaces(path));
        }
        return true;
    });
    if (!listed) return std::nullopt;
    return found;
}

std::int32_t FindHidDevices(platform::SystemCalls& sys, std::int16_t vendorId, std::int16_t productId,
                            std::int16_t versionNumber, PathList& paths) {
    std::optional<PathList> found = FindMatchingPaths(sys, vendorId, productId, versionNumber);
    if (!found) return 0;
    const auto count = static_cast<std::int32_t>(found->size());
    // The list keeps at least one element.
    if (found->empty()) found->emplace_back();
    paths = std::move(*found);
    return count;
}

bool HidDeviceIsConnected(platform::SystemCalls& sys, platform::Handle device) {
    platform::HidAttributes attributes;
    attributes.size = kAttributesSize;
    return device != platform::kInvalidHandle && sys.HidD_GetAttributes(device, attributes);
}

}  // namespace ravurevare::HID_USB_Functions
