/*
 * Formats plate facts for the report commands: firmware, registered type, service dates, headings
 * and the start of a JSON object. reportEachPlate either opens or only finds the chosen plates,
 * then calls the caller's text or JSON reporter for each one in turn. For JSON, every plate's
 * object goes into a single array that is written once at the end.
 */
#include "plate_text.h"

#include <chrono>
#include <cstdio>

#include "text_output.h"

namespace ravurevare::tool {

std::string firmwareOf(const PlateIdentity& plate) {
    return std::to_string(plate.firmwareMajor) + "." + std::to_string(plate.firmwareMinor);
}

std::string typeOf(const PlateIdentity& plate) {
    char text[96];
    char version[24] = "any version";
    // A release of 0 stands for any version; otherwise it is printed as four hex digits, so 0x0102
    // gives "version 0102".
    if (plate.typeRelease != 0) std::snprintf(version, sizeof version, "version %04X", static_cast<unsigned>(plate.typeRelease));
    std::snprintf(text, sizeof text, "%d (vendor %04X, product %04X, %s)", plate.typeIndex,
                  static_cast<unsigned>(plate.vendorId), static_cast<unsigned>(plate.productId), version);
    return text;
}

std::optional<std::string> isoDate(const std::optional<std::chrono::sys_seconds>& date) {
    if (!date) return std::nullopt;
    using namespace std::chrono;
    // Flooring to days splits the time point into a calendar day and a time of day, which then
    // never goes negative, even before 1970.
    const auto day = floor<days>(*date);
    const year_month_day ymd(day);
    const hh_mm_ss time(*date - day);
    char text[40];
    // sys_seconds counts UTC, but no zone suffix is written.
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return std::string(text);
}

std::string plateHeading(const Plate& plate) {
    return "plate " + std::to_string(plate.number()) + ": " + printable(plate.identity().serialNumber);
}

void beginPlateObject(JsonWriter& json, const Plate& plate) {
    json.beginObject().key("plate").integer(plate.number()).key("serial_number").string(plate.identity().serialNumber);
}

int reportEachPlate(ToolSession& session, const ReportOptions& options, std::ostream& out, TerminalProgress& progress,
                    const TextReport& text, const JsonReport& json, WhenNoPlate whenNone) {
    // With WhenNoPlate::fail the plates are opened; otherwise they are only found, so an empty
    // list is reported below rather than treated as an error.
    const auto plates = whenNone == WhenNoPlate::fail ? session.openPlates(options.choice, progress)
                                                      : session.findPlates(options.choice, progress);
    // Without --json an empty result prints one line; with --json the empty array is still
    // written.
    if (plates.empty() && !options.json) {
        out << "no plate found\n";
        return 0;
    }
    JsonWriter array;
    array.beginArray();
    for (Plate* plate : plates) {
        if (options.json)
            json(array, *plate);
        else
            text(out, *plate);
    }
    // Text reports have already been written plate by plate; only JSON is written here, once.
    if (options.json) out << array.endArray().text() << '\n';
    return 0;
}

}  // namespace ravurevare::tool
