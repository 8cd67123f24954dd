#include "plate_text.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "text_output.h"

namespace ravurevare::tool {

std::string firmwareOf(const ZEL_HID_PlateDevice& plate) {
    return std::to_string(plate.get_FirmwareVersionMajor()) + "." + std::to_string(plate.get_FirmwareVersionMinor());
}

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

std::optional<std::string> isoDate(double automationDate) {
    if (automationDate == 0.0 || !std::isfinite(automationDate)) return std::nullopt;
    using namespace std::chrono;
    constexpr double kSecondsPerDay = 86400.0;
    const auto seconds = static_cast<std::int64_t>(std::llround(automationDate * kSecondsPerDay));
    const sys_seconds moment = sys_days(year(1899) / December / 30) + std::chrono::seconds(seconds);
    const auto day = floor<days>(moment);
    const year_month_day date(day);
    const hh_mm_ss time(moment - day);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return std::string(text);
}

std::string plateHeading(int position, const ZEL_HID_PlateDevice& plate) {
    return "plate " + std::to_string(position) + ": " + printable(plate.get_SerialNumber());
}

void beginPlateObject(JsonWriter& json, int position, const ZEL_HID_PlateDevice& plate) {
    json.beginObject().key("plate").integer(position).key("serial_number").string(plate.get_SerialNumber());
}

int reportEachPlate(PlateRig& rig, const ReportOptions& options, std::ostream& out, TerminalProgress& progress,
                    const TextReport& text, const JsonReport& json, WhenNoPlate whenNone) {
    const auto plates = whenNone == WhenNoPlate::fail ? rig.openPlates(options.choice, progress)
                                                      : rig.findPlates(options.choice, progress);
    if (plates.empty() && !options.json) {
        out << "no plate found\n";
        return 0;
    }
    JsonWriter array;
    array.beginArray();
    for (const auto& plate : plates) {
        const int position = rig.positionOf(*plate);
        if (options.json)
            json(array, position, *plate);
        else
            text(out, position, *plate);
    }
    if (options.json) out << array.endArray().text() << '\n';
    return 0;
}

}  // namespace ravurevare::tool
