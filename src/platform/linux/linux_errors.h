#pragma once
// The Linux backend speaks the seam's (Windows) error codes, so that the transport compares and
// reports them as on every backend, and gives the system's own texts for them: the C library's
// text of the errno each code stands for.

#include <cstdint>
#include <string>

namespace ravurevare::platform {

// The code for the errno of a failed call on a hidraw node. A vanished device (ENODEV, and the
// EIO that a read or poll of a removed node gives) becomes kErrorDeviceNotConnected.
std::uint32_t errorCodeOf(int errnum);

// The text for a code, ending with CR LF as the system's messages do; empty for a code this
// backend never sets. A refused open also says how to grant access to the plates.
std::string errorText(std::uint32_t code);

}  // namespace ravurevare::platform
