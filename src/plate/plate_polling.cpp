#include "plate/zel_hid_plate_device.h"

#include <stdexcept>

namespace ravurevare {

#pragma GCC diagnostic ignored "-Wunused-parameter"
#define RAVUREVARE_NOT_BUILT_YET throw std::logic_error(__func__)

void ZEL_HID_PlateDevice::prv_objTimer_Tick() { RAVUREVARE_NOT_BUILT_YET; }

}  // namespace ravurevare
