/*
 * Builds the hidraw backend, which reports refused nodes of the plates' vendor, and udev
 * notifications on the host's loop.
 */
#include "platform/linux/linux_platform.h"

#include "common/plate_vendor_id.h"

namespace ravurevare::platform {

LinuxPlatform::LinuxPlatform(services::PosixMessageLoop& loop)
    : system_(LinuxSystemOptions{static_cast<std::uint16_t>(PlateVendorID)}), notifications_(loop) {}

}  // namespace ravurevare::platform
