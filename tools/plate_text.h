#pragma once
// What the report commands (list, info, status, zero) say about a plate, shared between their
// text and JSON forms.

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "commands.h"
#include "json_writer.h"
#include "ravurevare/plate.hpp"

namespace ravurevare::tool {

std::string firmwareOf(const PlateIdentity& plate);
// "0 (vendor 2B9F, product 0001, any version)": the registered type the plate was found for.
std::string typeOf(const PlateIdentity& plate);
// A service record's date as ISO 8601 date and time; nothing for a date never set.
std::optional<std::string> isoDate(const std::optional<std::chrono::sys_seconds>& date);

// The heading of one plate in text reports: "plate 1: SIM0001".
std::string plateHeading(const Plate& plate);
// Begins the plate's JSON object with its number and serial number.
void beginPlateObject(JsonWriter& json, const Plate& plate);

// One plate's status as `status --json` shows it: temperatures, excitation, time on, uses, state
// bits. Reads the plate's status afresh.
void statusJson(JsonWriter& json, Plate& plate);

using TextReport = std::function<void(std::ostream& out, Plate& plate)>;
using JsonReport = std::function<void(JsonWriter& json, Plate& plate)>;

// What a report does when no plate is found: fail (the plates were needed), or say so and
// succeed (`list`: an empty bus is an answer).
enum class WhenNoPlate { fail, sayNone };

// Opens the chosen plates and reports on each one, under its number in the session: as
// text, or (--json) as one JSON array holding each plate's object. Returns the exit code.
int reportEachPlate(ToolSession& session, const ReportOptions& options, std::ostream& out, TerminalProgress& progress,
                    const TextReport& text, const JsonReport& json, WhenNoPlate whenNone = WhenNoPlate::fail);

}  // namespace ravurevare::tool
