#include <utility>

#include "commands.h"
#include "plate_text.h"
#include "text_output.h"

namespace ravurevare::tool {

int runList(PlateRig& rig, const ReportOptions& options, std::ostream& out, TerminalProgress& progress) {
    return reportEachPlate(
        rig, options, out, progress,
        [first = true](std::ostream& text, int position, ZEL_HID_PlateDevice& plate) mutable {
            if (std::exchange(first, false)) text << "plate\tserial number\tfirmware\tpath\ttype\n";
            text << position << '\t' << printable(plate.get_SerialNumber()) << '\t' << firmwareOf(plate) << '\t'
                 << printable(plate.get_DevicePathName()) << '\t' << typeOf(plate) << '\n';
        },
        [](JsonWriter& json, int position, ZEL_HID_PlateDevice& plate) {
            beginPlateObject(json, position, plate);
            json.key("firmware").string(firmwareOf(plate)).key("path").string(plate.get_DevicePathName());
            json.key("type").string(typeOf(plate)).endObject();
        },
        WhenNoPlate::sayNone);
}

}  // namespace ravurevare::tool
