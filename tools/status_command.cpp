#include "commands.h"
#include "plate_text.h"
#include "text_output.h"

namespace ravurevare::tool {

namespace {

struct Status {
    float actual, minimum, maximum;
    float excitation;
    double hoursOn;
    double uses;
    std::pair<const char*, bool> bits[5];
};

Status statusOf(ZEL_HID_PlateDevice& plate) {
    // The actual temperature is always read afresh; the rest comes from that same reply.
    const float actual = plate.get_Status_Temp_Act();
    return {actual,
            plate.get_Status_Temp_Min(),
            plate.get_Status_Temp_Max(),
            plate.get_AD_VExcitation(false),
            plate.get_Status_TimeOn() / 3600.0,
            plate.get_Status_NUses(),
            {{"polled", plate.get_DeviceIsPolled()},
             {"analog_power", plate.get_AnalogPowerON()},
             {"converter_asleep", plate.get_AD_Sleep()},
             {"background_calibration", plate.get_AD_BackgroundCal()},
             {"acquiring", plate.get_AcquisitionON()}}};
}

void printStatus(std::ostream& out, int position, ZEL_HID_PlateDevice& plate) {
    const Status s = statusOf(plate);
    out << plateHeading(position, plate) << '\n';
    out << "  temperature: " << number(s.actual) << " C (min " << number(s.minimum) << ", max " << number(s.maximum)
        << ")\n";
    out << "  excitation: " << number(s.excitation) << " V\n";
    out << "  hours on: " << number(s.hoursOn) << '\n';
    out << "  uses: " << number(s.uses) << '\n';
    out << "  state:";
    for (const auto& [name, on] : s.bits) out << ' ' << name << '=' << (on ? "yes" : "no");
    out << '\n';
}

}  // namespace

void statusJson(JsonWriter& json, int position, ZEL_HID_PlateDevice& plate) {
    const Status s = statusOf(plate);
    beginPlateObject(json, position, plate);
    json.key("temperature_c").beginObject().key("actual").number(s.actual).key("min").number(s.minimum);
    json.key("max").number(s.maximum).endObject();
    json.key("excitation_v").number(s.excitation).key("hours_on").number(s.hoursOn).key("uses").number(s.uses);
    json.key("state").beginObject();
    for (const auto& [name, on] : s.bits) json.key(name).boolean(on);
    json.endObject().endObject();
}

int runStatus(PlateRig& rig, const ReportOptions& options, std::ostream& out, TerminalProgress& progress) {
    return reportEachPlate(rig, options, out, progress, printStatus, statusJson);
}

}  // namespace ravurevare::tool
