/*
 * Lists the HID interfaces whose vendor and product match. It walks every interface the system
 * enumerates, opening each with no access rights, reading its attributes and closing it again.
 * Matches keep the enumeration's order.
 */
#include "host/attached_plates.h"

#include "common/text.h"
#include "ravurevare/error.hpp"
#include "transport/hid_usb_functions.h"

namespace ravurevare::host {

namespace {
// The byte size that the attribute call expects in the structure's size field.
constexpr std::uint32_t kAttributesSize = 12;
}  // namespace

std::vector<AttachedPlate> attachedPlates(platform::SystemCalls& sys, std::uint16_t vendorId, std::uint16_t productId) {
    using namespace platform::win;
    std::vector<AttachedPlate> found;
    const bool listed = HID_USB_Functions::EnumHidInterfaces(sys, [&](const std::string& path) {
        // Neither read nor write access: the attributes come from the driver, not the device.
        const platform::Handle probe = sys.CreateFileA(path, 0, kFileShareRead | kFileShareWrite, kOpenExisting, 0);
        // An interface that cannot be opened is skipped; returning true keeps the enumeration
        // going over the rest.
        if (probe == platform::kInvalidHandle) return true;
        platform::HidAttributes attributes;
        attributes.size = kAttributesSize;
        if (sys.HidD_GetAttributes(probe, attributes) && attributes.vendorId == vendorId &&
            attributes.productId == productId)
            found.push_back({text::trimSpaces(path), attributes.vendorId, attributes.productId, attributes.versionNumber});
        sys.CloseHandle(probe);
        return true;
    });
    // Only a failure of the enumeration itself throws; failures on single interfaces never do.
    if (!listed) throw Error(ErrorCategory::System, "the system's list of HID devices cannot be had");
    return found;
}

}  // namespace ravurevare::host
