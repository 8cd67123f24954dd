#pragma once
// The plates attached now, as the bus describes them without a word to the plate: each HID
// interface is opened for its attributes only and closed again.

#include <cstdint>
#include <vector>

#include "platform/system_calls.h"
#include "ravurevare/records.hpp"

namespace ravurevare::host {

// Interfaces of the vendor and product, in the system's order. Throws Error (System) when the
// system's device list cannot be had.
std::vector<AttachedPlate> attachedPlates(platform::SystemCalls& sys, std::uint16_t vendorId, std::uint16_t productId);

}  // namespace ravurevare::host
