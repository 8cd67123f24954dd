#include <cstdio>

#include "commands.h"
#include "common/text.h"

namespace ravurevare::tool {

namespace {
// "0 (vendor 2B9F, product 0001, any version)": the registered type the plate was found for.
std::string typeOf(const ZEL_HID_PlateDevice& plate) {
    char text[96];
    const auto rid = static_cast<unsigned>(plate.get_RID() & 0xFFFF);
    char version[24] = "any version";
    if (rid != 0) std::snprintf(version, sizeof version, "version %04X", rid);
    std::snprintf(text, sizeof text, "%d (vendor %04X, product %04X, %s)", static_cast<int>(plate.get_DevType()),
                  static_cast<unsigned>(plate.get_VID() & 0xFFFF), static_cast<unsigned>(plate.get_PID() & 0xFFFF),
                  version);
    return text;
}
}  // namespace

int runList(PlateRig& rig, std::ostream& out) {
    const auto plates = rig.findPlates();
    if (plates.empty()) {
        out << "no plate found\n";
        return 0;
    }
    out << "path\tserial number\tfirmware\ttype\n";
    for (const auto& plate : plates) {
        out << text::toUtf8(plate->get_DevicePathName()) << '\t' << text::toUtf8(plate->get_SerialNumber()) << '\t'
            << int{plate->get_FirmwareVersionMajor()} << '.' << int{plate->get_FirmwareVersionMinor()} << '\t'
            << typeOf(*plate) << '\n';
    }
    rig.closePlates();
    return 0;
}

}  // namespace ravurevare::tool
