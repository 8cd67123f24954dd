/*
 * Reports each plate's identity, calibration rows, zero counts, converter settings and last
 * service records, as indented text or as a JSON object. printInfo and infoJson read the same
 * identity and stored records and emit them in the same order. converterText/converterJson and
 * serviceRecordsOf are shared so both forms cover the same fields. runInfo passes both renderers
 * to reportEachPlate.
 */
#include <array>

#include "commands.h"
#include "plate_text.h"
#include "text_output.h"

namespace ravurevare::tool {

namespace {

// A record the converter cannot run has no rate: it is shown as it is, never repaired here.
std::string converterText(const ConverterSettings& c) {
    std::string text = "excitation " + number(c.excitationVolts) + " V, turbo " + std::to_string(c.turboMode) +
                       ", decimation " + std::to_string(c.decimation) + ", ";
    if (!c.inRange) return text + "out of the converter's range";
    return text + number(static_cast<float>(c.rateHz)) + " Hz, 3 dB at " + number(static_cast<float>(c.threeDbHz)) + " Hz";
}

void converterJson(JsonWriter& json, const ConverterSettings& c) {
    json.beginObject().key("excitation_v").number(c.excitationVolts).key("turbo").integer(c.turboMode);
    // rate_hz and 3db_hz are written in both cases, as null when out of range, so the object has
    // the same keys whatever the settings.
    json.key("decimation").integer(c.decimation).key("in_range").boolean(c.inRange).key("rate_hz");
    if (c.inRange)
        json.number(static_cast<float>(c.rateHz)).key("3db_hz").number(static_cast<float>(c.threeDbHz));
    else
        json.null().key("3db_hz").null();
    json.endObject();
}

// Holds a reference, so it is valid only while the StoredRecords it came from is alive; both
// callers keep theirs as a local that outlives the loop.
struct NamedRecord {
    const char* name;
    const ServiceDate& record;
};

// Fixes the order calibration then inspection for both text and JSON output.
std::array<NamedRecord, 2> serviceRecordsOf(const StoredRecords& records) {
    return {NamedRecord{"calibration", records.lastCalibration}, NamedRecord{"inspection", records.lastInspection}};
}

void printInfo(std::ostream& out, const Plate& plate) {
    const PlateIdentity identity = plate.identity();
    const StoredRecords records = plate.storedRecords();
    out << plateHeading(plate) << '\n';
    out << "  path: " << printable(identity.path) << '\n';
    out << "  firmware: " << firmwareOf(identity) << '\n';
    out << "  type: " << typeOf(identity) << '\n';
    // One line per calibration row, numbered from 0, e.g. "calibration row 0: ..." then
    // "calibration row 1: ...".
    for (std::size_t row = 0; row < records.calibration.size(); ++row) {
        out << "  calibration row " << row << ':';
        for (const float value : records.calibration[row]) out << ' ' << number(value);
        out << '\n';
    }
    // Zero counts are streamed as they are rather than through number(), unlike the calibration
    // values.
    for (const auto& [name, zero] : {std::pair{"current", records.zero}, std::pair{"default", records.defaultZero}}) {
        out << "  zero (" << name << "):";
        for (const auto value : zero) out << ' ' << value;
        out << " counts\n";
    }
    out << "  converter (current): " << converterText(plate.settings()) << '\n';
    out << "  converter (default): " << converterText(records.defaultSettings) << '\n';
    for (const auto& [name, record] : serviceRecordsOf(records)) {
        // A date that isoDate cannot render prints "none"; the operator is added only when
        // non-empty.
        out << "  last " << name << ": " << isoDate(record.date).value_or("none");
        if (!record.byOperator.empty()) out << " by " << printable(record.byOperator);
        out << '\n';
    }
}

void infoJson(JsonWriter& json, const Plate& plate) {
    const PlateIdentity identity = plate.identity();
    const StoredRecords records = plate.storedRecords();
    beginPlateObject(json, plate);
    json.key("path").string(identity.path).key("firmware").string(firmwareOf(identity));
    json.key("type").string(typeOf(identity)).key("calibration").beginArray();
    for (const auto& row : records.calibration) json.numbers(row);
    json.endArray();
    json.key("zero_counts").numbers(records.zero);
    json.key("default_zero_counts").numbers(records.defaultZero);
    json.key("converter");
    converterJson(json, plate.settings());
    json.key("default_converter");
    converterJson(json, records.defaultSettings);
    for (const auto& [name, record] : serviceRecordsOf(records)) {
        // Builds the keys "last_calibration" and "last_inspection" from the shared names.
        json.key(std::string("last_") + name).beginObject().key("date");
        if (const auto date = isoDate(record.date))
            json.string(*date);
        else
            json.null();
        // Unlike the text form, the operator is always written, even when empty.
        json.key("operator").string(record.byOperator).endObject();
    }
    json.endObject();
}

}  // namespace

int runInfo(ToolSession& plates, const ReportOptions& options, std::ostream& out, TerminalProgress& progress) {
    return reportEachPlate(
        plates, options, out, progress, [](std::ostream& text, Plate& plate) { printInfo(text, plate); },
        [](JsonWriter& json, Plate& plate) { infoJson(json, plate); });
}

}  // namespace ravurevare::tool
