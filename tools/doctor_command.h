#pragma once
// `ravurevare doctor`: a report on the machine and its plates that a lab runs on its own machine
// and sends with a bug report, as text or JSON.

#include <ostream>

#include "plate_rig.h"
#include "terminal_progress.h"

namespace ravurevare::tool {

struct DoctorOptions {
    bool json = false;
    bool simulated = false;  // the rig's plates are simulated ones
};

// Exit code 0 when every plate node found can be used, 1 when one cannot.
int runDoctor(PlateRig& rig, const DoctorOptions& options, std::ostream& out, TerminalProgress& progress);

}  // namespace ravurevare::tool
