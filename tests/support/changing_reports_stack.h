#pragma once
// The driver's whole stack over simulated plates on the virtual clock, with every input report
// open to change on its way up (ReportMutatingSystemCalls): what the plate fuzzer and the fault
// soak drive.

#include "platform/sim/sim_system_calls.h"
#include "plate/acquisition_loop.h"
#include "services/clocked_message_loop.h"
#include "sim/sim_bus.h"
#include "support/report_mutating_system_calls.h"

namespace ravurevare::testing {

struct ChangingReportsStack {
    services::VirtualClock clock;
    sim::SimBus bus;
    platform::SimSystemCalls sys{bus, clock};
    ReportMutatingSystemCalls reports{sys};
    services::ClockedMessageLoop loop{clock};
    AcquisitionLoop acquisitions{reports, loop};
};

}  // namespace ravurevare::testing
