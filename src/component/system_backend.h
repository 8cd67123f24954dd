#pragma once
// The system that the plates of one apartment talk to.
//
// Normally that is the machine's HID devices, through the real system calls. A host developer
// without plates sets the environment variable RAVUREVARE_SIMULATE to a number N from 1 to 16:
// the component then serves N simulated plates on the real clock instead (serial numbers
// SIM0001 to SIM00NN, vendor PlateVendorID, product 1; see sim/simulated_plates.h), and
// sees no real device. Any other value is ignored, as is an unset variable.
//
// The variable is read when an apartment's first object is created; the simulated plates live
// as long as that apartment.

#include <memory>

#include "platform/system_calls.h"

namespace ravurevare::com {

inline constexpr const char* kSimulateVariable = "RAVUREVARE_SIMULATE";

class SystemBackend {
public:
    virtual ~SystemBackend() = default;
    virtual platform::SystemCalls& systemCalls() = 0;
};

std::unique_ptr<SystemBackend> makeSystemBackend();

}  // namespace ravurevare::com
