// Opens two simulated plates through the device manager, as a host opens real ones, and prints
// each plate's position and serial number.
#include <cstdio>
#include <string>

#include "common/text.h"
#include "common/variant.h"
#include "manager/zel_hid_devices.h"
#include "platform/sim/sim_system_calls.h"
#include "plate/acquisition_loop.h"
#include "services/clock.h"
#include "services/clocked_message_loop.h"
#include "sim/sim_bus.h"
#include "sim/simulated_plates.h"

int main() {
    using namespace ravurevare;
    services::VirtualClock clock;
    sim::SimBus bus;
    sim::SimulatedPlates simulated(bus, 2);
    platform::SimSystemCalls system(bus, clock);
    services::ClockedMessageLoop loop(clock);
    AcquisitionLoop acquisitions(system, loop);
    ZEL_HID_Devices devices(PlateEnvironment{system, loop, acquisitions});

    devices.PlateDevicesOpen();
    const auto plates = devices.get_Plates();
    for (std::int32_t position = 1; position <= plates->get_Count(); ++position) {
        const auto plate = plates->get_Item(Variant(position));
        std::printf("plate %d: %s\n", position, text::toUtf8(plate->get_SerialNumber()).c_str());
    }
    return plates->get_Count() == 2 ? 0 : 1;
}
