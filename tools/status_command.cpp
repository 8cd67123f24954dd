/*
 * Reports each plate's status as text lines or as one JSON object per plate, with reportEachPlate
 * choosing between the two printers passed to it. Both printers start from statusOf, which reads
 * the plate's status once and pairs it with the settings' excitation and five named state flags.
 * Because the flags live in one array, the text and the JSON show the same flags in the same
 * order.
 */
#include "commands.h"
#include "plate_text.h"
#include "text_output.h"

namespace ravurevare::tool {

namespace {

struct Status {
    PlateStatus read;
    float excitation;
    // Each flag's output name with its value; both printers loop over this array, so a flag added
    // here appears in both forms.
    std::pair<const char*, bool> bits[5];
};

Status statusOf(Plate& plate) {
    const PlateStatus read = plate.status();
    return {read,
            plate.settings().excitationVolts,
            {{"polled", read.polled},
             {"analog_power", read.analogPowerOn},
             {"converter_asleep", read.converterAsleep},
             {"background_calibration", read.backgroundCalibration},
             {"acquiring", read.acquisitionOn}}};
}

// Divides timeOn by 3600, so 5400 becomes 1.5.
double hoursOn(const PlateStatus& status) { return status.timeOn / 3600.0; }

void printStatus(std::ostream& out, Plate& plate) {
    const Status s = statusOf(plate);
    out << plateHeading(plate) << '\n';
    out << "  temperature: " << number(s.read.temperatureNow) << " C (min " << number(s.read.temperatureMin) << ", max "
        << number(s.read.temperatureMax) << ")\n";
    out << "  excitation: " << number(s.excitation) << " V\n";
    out << "  hours on: " << number(hoursOn(s.read)) << '\n';
    out << "  uses: " << number(s.read.uses) << '\n';
    out << "  state:";
    // Prints the flags on one line, for example "polled=yes analog_power=no".
    for (const auto& [name, on] : s.bits) out << ' ' << name << '=' << (on ? "yes" : "no");
    out << '\n';
}

}  // namespace

void statusJson(JsonWriter& json, Plate& plate) {
    const Status s = statusOf(plate);
    beginPlateObject(json, plate);
    json.key("temperature_c").beginObject().key("actual").number(s.read.temperatureNow).key("min").number(s.read.temperatureMin);
    json.key("max").number(s.read.temperatureMax).endObject();
    json.key("excitation_v").number(s.excitation).key("hours_on").number(hoursOn(s.read)).key("uses").number(s.read.uses);
    json.key("state").beginObject();
    // The flags' names become the keys of the "state" object, each with a JSON boolean.
    for (const auto& [name, on] : s.bits) json.key(name).boolean(on);
    json.endObject().endObject();
}

int runStatus(ToolSession& plates, const ReportOptions& options, std::ostream& out, TerminalProgress& progress) {
    return reportEachPlate(plates, options, out, progress, printStatus, statusJson);
}

}  // namespace ravurevare::tool
