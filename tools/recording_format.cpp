/*
 * Maps run statuses to words and back, checks `--meta` entries, picks a format from a file's
 * extension, and implements the CSV and NDJSON RecordingFormat variants. Each format renders a
 * header, a status text of fixed width, one line per sample row and a closing summary. The status
 * is padded to the same length for every value, so the "recording" text in an already written
 * header can later be replaced by the final status without shifting any bytes after it.
 * makeRecordingFormat returns one of the two text formats and null for the binary ones.
 */
#include "recording_format.h"

#include <cctype>
#include <charconv>
#include <filesystem>

#include "json_writer.h"
#include "text_output.h"
#include "tool_error.h"

namespace ravurevare::tool {

// The empty string comes back only for a value outside the four enumerators.
const char* statusWord(RunStatus status) {
    switch (status) {
        case RunStatus::Recording: return "recording";
        case RunStatus::Complete: return "complete";
        case RunStatus::Interrupted: return "interrupted";
        case RunStatus::Failed: return "failed";
    }
    return "";
}

// Tries every status through statusWord, so the two functions always agree; an unknown or
// differently cased word gives nullopt.
std::optional<RunStatus> statusFromWord(std::string_view word) {
    for (const RunStatus s : {RunStatus::Recording, RunStatus::Complete, RunStatus::Interrupted, RunStatus::Failed})
        if (word == statusWord(s)) return s;
    return std::nullopt;
}

// Splits at the first '=', so "a=b=c" gives key "a" and value "b=c". Without any '=', equals is
// npos and the key check fails before substr(equals + 1) is reached.
std::pair<std::string, std::string> metaEntry(const std::string& text) {
    const auto equals = text.find('=');
    const std::string key = text.substr(0, equals);
    // The key must be 1 to 32 characters long and begin with a letter; the loop then requires
    // letters, digits or '_' throughout.
    bool goodKey = equals != std::string::npos && !key.empty() && key.size() <= 32 &&
                   std::isalpha(static_cast<unsigned char>(key[0]));
    for (const char c : key) goodKey = goodKey && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
    if (!goodKey)
        throw UsageError("--meta " + text + ": give KEY=VALUE, the key a letter then up to 31 letters, digits or _");
    const std::string value = text.substr(equals + 1);
    if (value.size() > 255) throw UsageError("--meta " + key + ": the value is longer than 255 bytes");
    // Only bytes below 0x20 and DEL are refused; bytes of 0x80 and above, as in UTF-8 text, pass.
    for (const char c : value)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            throw UsageError("--meta " + key + ": the value holds a control character");
    return {key, value};
}

SampleFormat formatForName(const std::string& path, SampleFormat fallback) {
    // Only the last extension counts and case is ignored: "RUN.CSV" gives Csv, while "run.csv.gz"
    // and a name without a dot give the fallback.
    std::string extension = std::filesystem::path(path).extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".csv") return SampleFormat::Csv;
    if (extension == ".ndjson" || extension == ".jsonl") return SampleFormat::Ndjson;
    if (extension == ".h5" || extension == ".hdf5") return SampleFormat::Hdf5;
    if (extension == ".c3d") return SampleFormat::C3d;
    return fallback;
}

namespace {

// Every status text is as long as the longest, so the header can be rewritten in place.
std::string padded(std::string text, std::size_t width) {
    // Only pads and never truncates: "complete" at width 11 becomes "complete" followed by three
    // spaces, while a longer text stays as it is.
    text.resize(std::max(text.size(), width), ' ');
    return text;
}

constexpr const char* kColumnUnits =
    "plate (position above), sample (row of the plate, from 0), frame (plate frames since the start), "
    "sequence (frame number, 0-255), time_s (s, frame / rate), arrival_s (s, host clock), gap (frames "
    "lost before), clipped (1: a channel at the end of "
    "its range), counts_0..2 (zero-corrected counts), volts_0..2 (V), force_0..2 (the plate's "
    "components above, in its unit: of the calibration matrix unless named)";

// 24 bytes hold any int64 in decimal, sign included, so to_chars cannot run out of room here.
void appendInteger(std::string& out, std::int64_t value) {
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
}

class CsvFormat final : public RecordingFormat {
public:
    // The column-name line comes first and the description follows as '#' lines. Host and meta
    // values go through jsonString, so a quote or a line break in them cannot split a comment
    // line.
    std::string header(const RecordingHeader& h) const override {
        std::string out = columns();
        out += "# ravurevare " + h.version + " recording\n";
        out += "# status: " + status(RunStatus::Recording) + "\n";
        out += "# started: " + h.started + "\n";
        out += "# host: " + jsonString(h.host) + "\n";
        for (const auto& [key, value] : h.meta) out += "# meta " + key + ": " + jsonString(value) + "\n";
        // numberOf uses the plate's own number when it has one, else its position from 1.
        for (std::size_t k = 0; k < h.plates.size(); ++k) out += describe(numberOf(h.plates[k], k), h.plates[k]);
        out += "# columns: ";
        out += kColumnUnits;
        out += "\n";
        return out;
    }

    // Width 11 is the length of "interrupted", the longest status word, so all four texts are
    // equally long.
    std::string status(RunStatus s) const override { return padded(statusWord(s), 11); }

    std::string columns() const override {
        return "plate,sample,frame,sequence,time_s,arrival_s,gap,clipped,counts_0,counts_1,counts_2,volts_0,volts_1,"
               "volts_2,force_0,force_1,force_2\n";
    }

    // Appends to the caller's buffer instead of returning a string, so many rows can build up in
    // one buffer. The field order must match columns(): 8 scalar fields, then three counts, three
    // volts and three forces.
    void appendRow(const SampleRow& r, std::string& out) const override {
        appendInteger(out, r.plate);
        out += ',';
        appendInteger(out, r.sample);
        out += ',';
        appendInteger(out, r.frame);
        out += ',';
        appendInteger(out, r.sequence);
        out += ',' + number(r.timeS) + ',' + number(r.arrivalS) + ',';
        appendInteger(out, r.gap);
        // CSV writes clipped as 1 or 0, where NDJSON writes a boolean.
        out += r.clipped ? ",1" : ",0";
        for (const auto v : r.counts) {
            out += ',';
            appendInteger(out, v);
        }
        for (const auto v : r.volts) out += ',' + number(v);
        for (const auto v : r.forces) out += ',' + number(v);
        out += '\n';
    }

    // A plate line reads, for example, "# plate 2 summary: samples=1000 frames_lost=3 clipped=0",
    // and zero_sd_counts with three numbers is added only when the run zeroed that plate.
    std::string summary(RunStatus s, const std::vector<PlateSummary>& plates) const override {
        std::string out = "# summary: " + std::string(statusWord(s)) + "\n";
        for (std::size_t k = 0; k < plates.size(); ++k) {
            const PlateSummary& p = plates[k];
            out += "# plate " + std::to_string(numberOf(p, k)) + " summary: samples=" + std::to_string(p.samples) +
                   " frames_lost=" + std::to_string(p.framesLost) + " clipped=" + std::to_string(p.clipped);
            if (p.zeroDeviation) {
                out += " zero_sd_counts=";
                for (std::size_t c = 0; c < 3; ++c) {
                    // Appended piece by piece: g++ 12 at -O3 takes "literal" + string for an
                    // overlapping copy (-Wrestrict).
                    if (c) out += ' ';
                    out += number((*p.zeroDeviation)[c]);
                }
            }
            out += '\n';
        }
        return out;
    }

private:
    // Serial number and path are u16string here and go out through jsonString. position_m is
    // written only when the layout has one. The zero line holds the four stored values, then the
    // three values used with their source in parentheses.
    static std::string describe(int k, const PlateDescription& plate) {
        const std::string prefix = "# plate " + std::to_string(k) + " ";
        std::string out;
        out += prefix + "serial_number: " + jsonString(plate.serialNumber) + '\n';
        out += prefix + "path: " + jsonString(plate.path) + '\n';
        out += prefix + "firmware: " + plate.firmware + '\n';
        JsonWriter names;
        names.beginArray();
        for (const auto& component : plate.layout.components) names.string(component);
        names.endArray();
        out += prefix + "components: " + names.text() + '\n';
        out += prefix + "unit: " + jsonString(plate.layout.unit) + '\n';
        if (plate.layout.positionM) {
            out += prefix + "position_m:";
            for (const double v : *plate.layout.positionM) out += ' ' + number(v);
            out += '\n';
        }
        for (std::int32_t row = plate.calibration.lbound(1); row <= plate.calibration.ubound(1); ++row) {
            out += prefix + "calibration_row_" + std::to_string(row) + ':';
            for (std::int32_t col = plate.calibration.lbound(2); col <= plate.calibration.ubound(2); ++col)
                out += ' ' + number(plate.calibration(row, col));
            out += '\n';
        }
        out += prefix + "stored_zero_counts:";
        for (const std::int32_t value : plate.storedZero) out += ' ' + std::to_string(value);
        out += '\n' + prefix + "zero_counts:";
        for (const std::int32_t value : plate.zeroUsed) out += ' ' + std::to_string(value);
        out += " (" + plate.zeroSource + ")\n";
        out += prefix + "converter: excitation_v=" + number(plate.excitationVolts) +
               " turbo=" + std::to_string(plate.turboMode) + " decimation=" + std::to_string(plate.decimation) +
               " rate_hz=" + number(plate.rateHz) + " 3db_hz=" + number(plate.threeDbHz) + '\n';
        return out;
    }
};

// Each record is one JSON object on a single line, marked by "type": header, sample or summary.
class NdjsonFormat final : public RecordingFormat {
public:
    std::string header(const RecordingHeader& h) const override {
        JsonWriter json;
        json.beginObject().key("type").string("header").key("tool").string("ravurevare");
        // raw() inserts the padded quoted status as it is; the trailing spaces fall after the
        // closing quote, where JSON allows whitespace.
        json.key("version").string(h.version).key("status").raw(status(RunStatus::Recording));
        json.key("started").string(h.started).key("host").string(h.host);
        json.key("meta").beginObject();
        for (const auto& [key, value] : h.meta) json.key(key).string(value);
        json.endObject();
        json.key("columns").string(kColumnUnits).key("plates").beginArray();
        for (std::size_t k = 0; k < h.plates.size(); ++k) describe(json, numberOf(h.plates[k], k), h.plates[k]);
        json.endArray().endObject();
        return json.text() + '\n';
    }

    // Width 13 is "interrupted" with its two quotes, so every quoted status has the same length.
    std::string status(RunStatus s) const override {
        return padded(jsonString(std::string_view(statusWord(s))), 13);
    }

    // NDJSON has no column line: every object names its own fields.
    std::string columns() const override { return {}; }

    // A fresh writer for each row keeps every sample a complete object on its own line.
    void appendRow(const SampleRow& r, std::string& out) const override {
        JsonWriter json;
        json.beginObject().key("type").string("sample").key("plate").integer(r.plate);
        json.key("sample").integer(r.sample).key("frame").integer(r.frame).key("sequence").integer(r.sequence);
        json.key("time_s").number(r.timeS).key("arrival_s").number(r.arrivalS);
        json.key("gap").integer(r.gap).key("clipped").boolean(r.clipped);
        json.key("counts").numbers(r.counts).key("volts").numbers(r.volts).key("forces").numbers(r.forces);
        json.endObject();
        out += json.text();
        out += '\n';
    }

    std::string summary(RunStatus s, const std::vector<PlateSummary>& plates) const override {
        JsonWriter json;
        json.beginObject().key("type").string("summary").key("status").string(statusWord(s));
        json.key("plates").beginArray();
        for (std::size_t k = 0; k < plates.size(); ++k) {
            const PlateSummary& p = plates[k];
            json.beginObject().key("plate").integer(numberOf(p, k));
            json.key("samples").integer(p.samples).key("frames_lost").integer(p.framesLost).key("clipped").integer(p.clipped);
            json.key("zero_sd_counts");
            // Writes null when the plate was not zeroed, so each plate object always has the same
            // keys.
            if (p.zeroDeviation)
                json.numbers(*p.zeroDeviation);
            else
                json.null();
            json.endObject();
        }
        json.endArray().endObject();
        return json.text() + '\n';
    }

private:
    static void describe(JsonWriter& json, int k, const PlateDescription& plate) {
        json.beginObject().key("plate").integer(k).key("serial_number").string(plate.serialNumber);
        json.key("path").string(plate.path).key("firmware").string(plate.firmware);
        json.key("components").beginArray();
        for (const auto& component : plate.layout.components) json.string(component);
        json.endArray().key("unit").string(plate.layout.unit).key("position_m");
        // position_m is null rather than left out when the layout has no position.
        if (plate.layout.positionM)
            json.numbers(*plate.layout.positionM);
        else
            json.null();
        json.key("calibration").beginArray();
        // The calibration becomes an array of row arrays, taken over the same inclusive bounds as
        // in CSV.
        for (std::int32_t row = plate.calibration.lbound(1); row <= plate.calibration.ubound(1); ++row) {
            json.beginArray();
            for (std::int32_t col = plate.calibration.lbound(2); col <= plate.calibration.ubound(2); ++col)
                json.number(plate.calibration(row, col));
            json.endArray();
        }
        json.endArray();
        json.key("stored_zero_counts").numbers(plate.storedZero).key("zero_counts").numbers(plate.zeroUsed);
        json.key("zero_source").string(plate.zeroSource);
        json.key("converter").beginObject().key("excitation_v").number(plate.excitationVolts);
        json.key("turbo").integer(plate.turboMode).key("decimation").integer(plate.decimation);
        json.key("rate_hz").number(plate.rateHz).key("3db_hz").number(plate.threeDbHz).endObject();
        json.endObject();
    }
};

}  // namespace

// Returns null for Hdf5 and C3d, so the result must be checked before use.
std::unique_ptr<RecordingFormat> makeRecordingFormat(SampleFormat format) {
    if (format == SampleFormat::Ndjson) return std::make_unique<NdjsonFormat>();
    if (format == SampleFormat::Csv) return std::make_unique<CsvFormat>();
    return nullptr;
}

}  // namespace ravurevare::tool
