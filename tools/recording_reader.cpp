// Reading CSV and NDJSON recordings back: the description before the first sample (all of it
// comes first in both), the rows one by one, the summary at the end. Memory stays small however
// long the recording.

#include "recording_reader.h"

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "common/text.h"
#include "tool_error.h"

namespace ravurevare::tool {

namespace {

// Ordered: the lab's meta entries keep the order they were given in.
using json = nlohmann::ordered_json;

// Reads whitespace-separated values until the first that does not parse: "1 2 x 3" gives {1, 2}.
template <typename T>
std::vector<T> numbersIn(const std::string& text) {
    std::vector<T> values;
    std::istringstream stream(text);
    for (T v; stream >> v;) values.push_back(v);
    return values;
}

// Only spaces are stripped; text of nothing but spaces gives an empty string.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The column count comes from the first row; longer rows lose their extra values and shorter rows
// leave the rest of their cells as constructed: {{1,2,3},{4,5}} gives a 2×3 matrix whose cell
// (1,2) is not set.
BoundedArray2D<float> matrixOf(const std::vector<std::vector<float>>& rows) {
    if (rows.empty() || rows.front().empty()) return {};
    const auto n = static_cast<std::int32_t>(rows.size());
    const auto m = static_cast<std::int32_t>(rows.front().size());
    BoundedArray2D<float> matrix(0, n - 1, 0, m - 1);
    for (std::int32_t r = 0; r < n; ++r)
        for (std::int32_t c = 0; c < m && static_cast<std::size_t>(c) < rows[static_cast<std::size_t>(r)].size(); ++c)
            matrix(r, c) = rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
    return matrix;
}

std::array<std::string, 3> componentsIn(const json& names, const PlateLayout& fallback) {
    // Anything but a three-element array keeps all three fallback names; inside one, each
    // non-string entry falls back alone.
    if (!names.is_array() || names.size() != 3) return fallback.components;
    std::array<std::string, 3> out;
    for (std::size_t c = 0; c < 3; ++c) out[c] = names[c].is_string() ? names[c].get<std::string>() : fallback.components[c];
    return out;
}

void positionInto(const std::vector<double>& values, PlateLayout& layout) {
    // Any count but three leaves the layout's position unchanged.
    if (values.size() == 3) layout.positionM = std::array<double, 3>{values[0], values[1], values[2]};
}

// State shared by both text formats: subclasses fill `header_` in their constructors, and their
// `next` methods update `status_` and `summaries_` as the trailing lines arrive.
class TextReader : public RecordingReader {
public:
    explicit TextReader(const std::string& path) : path_(path), in_(path, std::ios::binary) {
        if (!in_) throw ToolError("cannot read " + path);
    }
    const RecordingHeader& header() const override { return header_; }
    RunStatus status() const override { return status_; }
    const std::vector<PlateSummary>& summaries() const override { return summaries_; }

protected:
    [[noreturn]] void notARow() const {
        throw ToolError(path_ + ": line " + std::to_string(lineNumber_) + " is not part of a recording");
    }
    bool nextLine(std::string& line) {
        if (!std::getline(in_, line)) return false;
        ++lineNumber_;
        // Strips one carriage return, so files with CRLF line ends read the same.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
    }
    // The plate described under `number`, described now if it was not.
    PlateDescription& plate(std::size_t number) {
        // Plate numbers from 1 to 1000 only, and at most 1000 descriptions, which bounds what a
        // malformed file can make this allocate; a number not yet seen gets a new description with
        // only its number set.
        if (number < 1 || number > 1000) notARow();
        for (auto& d : header_.plates)
            if (d.number == static_cast<int>(number)) return d;
        if (header_.plates.size() >= 1000) notARow();
        header_.plates.emplace_back().number = static_cast<int>(number);
        return header_.plates.back();
    }
    PlateSummary& summaryOf(std::size_t number) {
        // Same bounds and search as `plate`, over the summaries.
        if (number < 1 || number > 1000) notARow();
        for (auto& s : summaries_)
            if (s.plate == static_cast<int>(number)) return s;
        if (summaries_.size() >= 1000) notARow();
        summaries_.emplace_back().plate = static_cast<int>(number);
        return summaries_.back();
    }
    // A row's place among the plates described; a plate the header does not describe is not
    // part of a recording.
    void place(SampleRow& row) {
        for (std::size_t k = 0; k < header_.plates.size(); ++k)
            if (numberOf(header_.plates[k], k) == row.plate) {
                // The position is 1-based: a row matching the third description gets 3.
                row.position = static_cast<int>(k + 1);
                return;
            }
        notARow();
    }

    std::string path_;
    std::ifstream in_;
    std::size_t lineNumber_ = 0;
    RecordingHeader header_;
    // Stays Recording unless a status or summary line gives a known word.
    RunStatus status_ = RunStatus::Recording;
    std::vector<PlateSummary> summaries_;
};

// Lines starting with '#' carry the description and the summary; the first other line names the
// columns, and every later one is a sample. The constructor reads through to the first sample so
// the header is complete before `next` is called.
class CsvReader final : public TextReader {
public:
    explicit CsvReader(const std::string& path) : TextReader(path) {
        // The column names, the description, then the first row, held for next().
        std::string line;
        while (nextLine(line)) {
            if (line.empty()) continue;
            if (line[0] == '#') {
                comment(line);
                continue;
            }
            if (column_.empty()) {
                columns(line);
                continue;
            }
            // Held rather than parsed here, so the sample's errors are raised from `next`.
            held_ = line;
            break;
        }
        // A file that has columns but no sample still opens; `next` then returns false.
        if (column_.empty()) throw ToolError(path + " is not a ravurevare CSV recording");
        // Calibration rows can come as separate lines, so matrices are built once the lines before
        // the first sample are read.
        finishCalibrations();
    }

    bool next(SampleRow& row) override {
        std::string line;
        if (held_) {
            line = std::move(*held_);
            held_.reset();
        } else {
            for (;;) {
                if (!nextLine(line)) return false;
                if (line.empty()) continue;
                if (line[0] != '#') break;
                // Comments between or after samples are still read, so the trailing status and
                // summary lines reach `status_` and `summaries_`.
                comment(line);
            }
        }
        const auto f = splitFields(line);
        // Fields are split on every comma, so a row must have exactly as many fields as there are
        // column names.
        if (f.size() != column_.size()) notARow();
        // `stoi`, `stoll`, `stod` and `stof` throw `invalid_argument` or `out_of_range`, both
        // `logic_error`s, which become a ToolError naming the line; they accept a number followed
        // by other text, so "12x" reads as 12.
        try {
            const auto at = [&](const char* name) -> const std::string& { return f[column_.at(name)]; };
            row.plate = std::stoi(at("plate"));
            place(row);
            row.sample = std::stoll(at("sample"));
            row.frame = std::stoll(at("frame"));
            row.sequence = std::stoi(at("sequence"));
            row.timeS = std::stod(at("time_s"));
            row.arrivalS = std::stod(at("arrival_s"));
            row.gap = std::stoll(at("gap"));
            // Only the exact text "1" counts as clipped.
            row.clipped = at("clipped") == "1";
            static const char* const counts[3] = {"counts_0", "counts_1", "counts_2"};
            static const char* const volts[3] = {"volts_0", "volts_1", "volts_2"};
            static const char* const forces[3] = {"force_0", "force_1", "force_2"};
            for (std::size_t c = 0; c < 3; ++c) {
                row.counts[c] = std::stoi(at(counts[c]));
                row.volts[c] = std::stof(at(volts[c]));
                row.forces[c] = std::stof(at(forces[c]));
            }
        } catch (const std::logic_error&) {
            notARow();
        }
        return true;
    }

private:
    void columns(const std::string& line) {
        const auto names = splitFields(line);
        // A repeated column name keeps its last index; extra columns are allowed but all seventeen
        // below must be present.
        for (std::size_t i = 0; i < names.size(); ++i) column_[names[i]] = i;
        for (const char* needed : {"plate", "sample", "frame", "sequence", "time_s", "arrival_s", "gap", "clipped",
                                   "counts_0", "counts_1", "counts_2", "volts_0", "volts_1", "volts_2", "force_0",
                                   "force_1", "force_2"})
            if (!column_.count(needed)) throw ToolError(path_ + " is not a ravurevare CSV recording (no " + needed + ")");
    }

    // Decodes a JSON string literal, so `"a\"b"` gives a"b; text that does not parse or is not a
    // string, such as `abc`, comes back as written.
    static std::string jsonText(const std::string& literal) {
        try {
            return json::parse(literal).get<std::string>();
        } catch (const json::exception&) {
            return literal;
        }
    }

    void comment(const std::string& line) {
        static const std::regex tool("^# ravurevare (\\S+) recording$");
        static const std::regex field("^# (status|started|host|summary): (.*)$");
        static const std::regex meta("^# meta ([A-Za-z][A-Za-z0-9_]*): (.*)$");
        static const std::regex plateField("^# plate (\\d+) ([a-z_0-9]+): ?(.*)$");
        std::smatch m;
        if (std::regex_match(line, m, tool)) {
            header_.version = m[1];
        } else if (std::regex_match(line, m, field)) {
            const std::string key = m[1], value = m[2];
            if (key == "started") header_.started = value;
            if (key == "host") header_.host = jsonText(value);
            // A word that `statusFromWord` does not know leaves the status as it was.
            if (key == "status" || key == "summary") status_ = statusFromWord(trimmed(value)).value_or(status_);
        } else if (std::regex_match(line, m, meta)) {
            header_.meta.emplace_back(m[1], jsonText(m[2]));
        } else if (std::regex_match(line, m, plateField)) {
            // Lines that match none of the four forms are ignored.
            plateComment(std::stoul(m[1].str()), m[2], m[3]);
        }
    }

    void plateComment(std::size_t position, const std::string& key, const std::string& value) {
        if (key == "summary") {
            summary(summaryOf(position), value);
            return;
        }
        // Every key but `summary` goes into the plate's description; unknown keys are ignored.
        PlateDescription& d = plate(position);
        if (key == "serial_number") d.serialNumber = text::fromUtf8(jsonText(value));
        else if (key == "path") d.path = text::fromUtf8(jsonText(value));
        else if (key == "firmware") d.firmware = value;
        else if (key == "components") d.layout.components = componentsIn(json::parse(value, nullptr, false), d.layout);
        else if (key == "unit") d.layout.unit = jsonText(value);
        else if (key == "position_m") positionInto(numbersIn<double>(value), d.layout);
        else if (key.rfind("calibration_row_", 0) == 0) calibrations_[position].push_back(numbersIn<float>(value));
        else if (key == "stored_zero_counts") copyInto(numbersIn<std::int32_t>(value), d.storedZero);
        else if (key == "zero_counts") zeroCounts(d, value);
        else if (key == "converter") converter(d, value);
    }

    template <typename T, std::size_t N>
    static void copyInto(const std::vector<T>& values, std::array<T, N>& into) {
        // Copies as many values as both hold; elements beyond the values given keep their old
        // contents.
        for (std::size_t i = 0; i < N && i < values.size(); ++i) into[i] = values[i];
    }

    static void zeroCounts(PlateDescription& d, const std::string& value) {
        const auto open = value.find(" (");
        copyInto(numbersIn<std::int32_t>(value.substr(0, open)), d.zeroUsed);
        // For "10 20 30 (tare)" the " (" is at 8 and the size is 15, so the source is the 4
        // characters from 10: "tare".
        if (open != std::string::npos && value.back() == ')') d.zeroSource = value.substr(open + 2, value.size() - open - 3);
    }

    static std::map<std::string, std::string> pairs(const std::string& value) {
        std::map<std::string, std::string> out;
        std::istringstream stream(value);
        // Each word of the form key=value becomes a pair; words without '=' are skipped, a
        // repeated key keeps its last value, and no value can hold a space.
        for (std::string word; stream >> word;) {
            const auto eq = word.find('=');
            if (eq != std::string::npos) out[word.substr(0, eq)] = word.substr(eq + 1);
        }
        return out;
    }

    static void converter(PlateDescription& d, const std::string& value) {
        auto p = pairs(value);
        // A missing key or a value `strtod` cannot read gives 0.
        const auto number = [&](const char* key) { return p.count(key) ? std::strtod(p[key].c_str(), nullptr) : 0.0; };
        d.excitationVolts = static_cast<float>(number("excitation_v"));
        d.turboMode = static_cast<std::int16_t>(number("turbo"));
        d.decimation = static_cast<std::int16_t>(number("decimation"));
        d.rateHz = static_cast<float>(number("rate_hz"));
        d.threeDbHz = static_cast<float>(number("3db_hz"));
    }

    static void summary(PlateSummary& s, const std::string& value) {
        const auto deviation = value.find(" zero_sd_counts=");
        // `operator[]` on a missing key inserts an empty string, which `strtoll` reads as 0.
        auto p = pairs(value.substr(0, deviation));
        s.samples = std::strtoll(p["samples"].c_str(), nullptr, 10);
        s.framesLost = std::strtoll(p["frames_lost"].c_str(), nullptr, 10);
        s.clipped = std::strtoll(p["clipped"].c_str(), nullptr, 10);
        if (deviation != std::string::npos) {
            // 16 is the length of " zero_sd_counts="; for "samples=10 frames_lost=0 clipped=2
            // zero_sd_counts=1.5 2 3" the deviations are {1.5, 2, 3}.
            const auto values = numbersIn<double>(value.substr(deviation + 16));
            if (values.size() == 3) s.zeroDeviation = std::array<double, 3>{values[0], values[1], values[2]};
        }
    }

    void finishCalibrations() {
        // `plate` adds a description for a number that only had calibration rows.
        for (auto& [number, rows] : calibrations_) plate(number).calibration = matrixOf(rows);
    }

    std::map<std::string, std::size_t> column_;
    // Rows per plate number, kept until `finishCalibrations` turns each list into a matrix.
    std::map<std::size_t, std::vector<std::vector<float>>> calibrations_;
    std::optional<std::string> held_;
};

// The first line must be a header object naming the tool; every later non-empty line is a sample
// or a summary object.
class NdjsonReader final : public TextReader {
public:
    explicit NdjsonReader(const std::string& path) : TextReader(path) {
        std::string line;
        json h;
        if (!nextLine(line) || !parse(line, h) || h.value("type", "") != "header" || h.value("tool", "") != "ravurevare")
            throw ToolError(path + " is not a ravurevare NDJSON recording");
        try {
            header_.version = h.value("version", "");
            header_.started = h.value("started", "");
            header_.host = h.value("host", "");
            status_ = statusFromWord(trimmed(h.value("status", ""))).value_or(status_);
            const json meta = h.value("meta", json::object());
            for (const auto& [key, value] : meta.items()) header_.meta.emplace_back(key, value.get<std::string>());
            // A header without "plates" throws from `at` and is rejected the same way.
            for (const json& p : h.at("plates")) header_.plates.push_back(describe(p));
        } catch (const json::exception&) {
            notARow();
        }
    }

    bool next(SampleRow& row) override {
        std::string line;
        json o;
        while (nextLine(line)) {
            if (line.empty()) continue;
            if (!parse(line, o)) notARow();
            try {
                const std::string type = o.value("type", "");
                if (type == "summary") {
                    // A summary does not end reading; the loop goes on to the next sample.
                    readSummary(o);
                    continue;
                }
                if (type != "sample") notARow();
                row.plate = o.at("plate").get<int>();
                place(row);
                row.sample = o.at("sample").get<std::int64_t>();
                row.frame = o.at("frame").get<std::int64_t>();
                row.sequence = o.at("sequence").get<int>();
                row.timeS = o.at("time_s").get<double>();
                row.arrivalS = o.at("arrival_s").get<double>();
                row.gap = o.at("gap").get<std::int64_t>();
                row.clipped = o.at("clipped").get<bool>();
                row.counts = o.at("counts").get<std::array<std::int32_t, 3>>();
                row.volts = o.at("volts").get<std::array<float, 3>>();
                row.forces = o.at("forces").get<std::array<float, 3>>();
                return true;
            } catch (const json::exception&) {
                notARow();
            }
        }
        return false;
    }

private:
    static bool parse(const std::string& line, json& into) {
        // Without exceptions, bad JSON gives a discarded value, and it and any non-object are
        // rejected.
        into = json::parse(line, nullptr, false);
        return into.is_object();
    }

    static PlateDescription describe(const json& p) {
        PlateDescription d;
        // Missing fields take the defaults given; a field of the wrong type throws, and the
        // constructor turns that into a ToolError.
        d.number = p.value("plate", 0);
        d.serialNumber = text::fromUtf8(p.value("serial_number", ""));
        d.path = text::fromUtf8(p.value("path", ""));
        d.firmware = p.value("firmware", "");
        d.layout.components = componentsIn(p.value("components", json()), d.layout);
        d.layout.unit = p.value("unit", d.layout.unit);
        if (p.contains("position_m") && p["position_m"].is_array())
            positionInto(p["position_m"].get<std::vector<double>>(), d.layout);
        d.calibration = matrixOf(p.value("calibration", std::vector<std::vector<float>>{}));
        d.storedZero = p.value("stored_zero_counts", std::array<std::int32_t, 4>{});
        d.zeroUsed = p.value("zero_counts", std::array<std::int32_t, 3>{});
        d.zeroSource = p.value("zero_source", "");
        const json converter = p.value("converter", json::object());
        d.excitationVolts = converter.value("excitation_v", 0.0f);
        d.turboMode = converter.value("turbo", std::int16_t{0});
        d.decimation = converter.value("decimation", std::int16_t{0});
        d.rateHz = converter.value("rate_hz", 0.0f);
        d.threeDbHz = converter.value("3db_hz", 0.0f);
        return d;
    }

    void readSummary(const json& o) {
        status_ = statusFromWord(o.value("status", "")).value_or(status_);
        // Cleared first, so when several summary lines appear the last one wins.
        summaries_.clear();
        for (const json& p : o.value("plates", json::array())) {
            PlateSummary s;
            s.plate = p.value("plate", 0);
            s.samples = p.value("samples", std::int64_t{0});
            s.framesLost = p.value("frames_lost", std::int64_t{0});
            s.clipped = p.value("clipped", std::int64_t{0});
            if (p.contains("zero_sd_counts") && p["zero_sd_counts"].is_array())
                s.zeroDeviation = p["zero_sd_counts"].get<std::array<double, 3>>();
            summaries_.push_back(s);
        }
    }
};

}  // namespace

std::vector<std::string> splitFields(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream stream(line);
    // `getline` drops a trailing empty field: "a,b," gives {"a","b"}, ",a" gives {"", "a"} and an
    // empty line gives no fields.
    for (std::string field; std::getline(stream, field, ',');) fields.push_back(field);
    return fields;
}

std::unique_ptr<RecordingReader> openTextRecording(const std::string& path, SampleFormat format) {
    // Every format but NDJSON is read as CSV.
    if (format == SampleFormat::Ndjson) return std::make_unique<NdjsonReader>(path);
    return std::make_unique<CsvReader>(path);
}

std::unique_ptr<RecordingReader> openRecording(const std::string& path) {
    // CSV is passed to `formatForName` as its second argument; the CSV case leaves the switch and
    // reaches the CSV reader below.
    switch (formatForName(path, SampleFormat::Csv)) {
        case SampleFormat::Hdf5: return openHdf5Recording(path);
        case SampleFormat::C3d: throw ToolError("C3D files are written, not read: convert from the CSV, NDJSON or HDF5 recording");
        case SampleFormat::Ndjson: return openTextRecording(path, SampleFormat::Ndjson);
        case SampleFormat::Csv: break;
    }
    return openTextRecording(path, SampleFormat::Csv);
}

}  // namespace ravurevare::tool
