#pragma once
// What the report commands (list, info, status, zero) say about a plate, shared between their
// text and JSON forms.

#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "commands.h"
#include "json_writer.h"
#include "plate/zel_hid_plate_device.h"

namespace ravurevare::tool {

std::string firmwareOf(const ZEL_HID_PlateDevice& plate);
// "0 (vendor 2B9F, product 0001, any version)": the registered type the plate was found for.
std::string typeOf(const ZEL_HID_PlateDevice& plate);
// An automation date (days since 30 December 1899) as ISO 8601 local date and time; nothing for
// 0, a date never set.
std::optional<std::string> isoDate(double automationDate);

// The heading of one plate in text reports: "plate 1: SIM0001".
std::string plateHeading(int position, const ZEL_HID_PlateDevice& plate);
// Begins the plate's JSON object with its position and serial number.
void beginPlateObject(JsonWriter& json, int position, const ZEL_HID_PlateDevice& plate);

// One plate's status as `status --json` shows it: temperatures, excitation, time on, uses, state
// bits. Reads the plate's status afresh.
void statusJson(JsonWriter& json, int position, ZEL_HID_PlateDevice& plate);

using TextReport = std::function<void(std::ostream& out, int position, ZEL_HID_PlateDevice& plate)>;
using JsonReport = std::function<void(JsonWriter& json, int position, ZEL_HID_PlateDevice& plate)>;

// What a report does when no plate is found: fail (the plates were needed), or say so and
// succeed (`list`: an empty bus is an answer).
enum class WhenNoPlate { fail, sayNone };

// Opens the chosen plates and reports on each one, under its position among those found: as
// text, or (--json) as one JSON array holding each plate's object. Returns the exit code.
int reportEachPlate(PlateRig& rig, const ReportOptions& options, std::ostream& out, TerminalProgress& progress,
                    const TextReport& text, const JsonReport& json, WhenNoPlate whenNone = WhenNoPlate::fail);

}  // namespace ravurevare::tool
