/*
 * Writes each report read from or written to a plate as one text line, and parses such lines back
 * into TracedReports. TraceSystemCalls sits over another SystemCalls through
 * ReportWatchingSystemCalls, whose hooks reportRead and reportWritten both go to trace. A line
 * holds the milliseconds since the tracer was made, > for a report to the plate or < for one from
 * it, the path, then each byte as two hex digits. readTrace reverses that format and refuses any
 * line that does not fit it.
 */
#include "trace_system_calls.h"

#include <cctype>
#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace ravurevare::tool {

// start_ is taken at construction, so every line's time counts from when the tracer was made.
TraceSystemCalls::TraceSystemCalls(platform::SystemCalls& inner, const services::Clock& clock, std::ostream& out)
    : ReportWatchingSystemCalls(inner), clock_(clock), out_(out), start_(clock.now()) {}

void TraceSystemCalls::reportRead(const std::string* path, std::uint8_t* bytes, std::uint32_t& size,
                                  std::uint32_t /*capacity*/) {
    trace(false, path, bytes, size);
}

void TraceSystemCalls::reportWritten(const std::string* path, const std::uint8_t* bytes, std::size_t size) {
    trace(true, path, bytes, size);
}

void TraceSystemCalls::trace(bool toPlate, const std::string* path, const std::uint8_t* bytes, std::size_t size) {
    // The clock difference is divided by 1000 to give the milliseconds the trace's lines carry; a
    // missing path is written as "?".
    out_ << (clock_.now() - start_) / 1000 << (toPlate ? " > " : " < ") << (path ? *path : "?");
    // Four characters: a space, two hex digits and the terminating NUL. A byte of 0x0A becomes "
    // 0A".
    char hex[4];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(hex, sizeof hex, " %02X", bytes[i]);
        out_ << hex;
    }
    out_ << '\n';
}

namespace {

bool parseLine(const std::string& line, TracedReport& report) {
    std::istringstream in(line);
    std::string direction;
    // The direction must be exactly > or <, and every following token exactly two hex digits;
    // anything else rejects the whole line.
    if (!(in >> report.millis >> direction >> report.path) || (direction != ">" && direction != "<")) return false;
    report.toPlate = direction == ">";
    for (std::string hex; in >> hex;) {
        if (hex.size() != 2 || !std::isxdigit(static_cast<unsigned char>(hex[0])) ||
            !std::isxdigit(static_cast<unsigned char>(hex[1])))
            return false;
        report.bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex, nullptr, 16)));
    }
    return true;
}

}  // namespace

std::vector<TracedReport> readTrace(std::istream& in) {
    std::vector<TracedReport> reports;
    // A line longer than kLongestTraceLine makes getline fail without reaching end of file, which
    // ends the loop. Empty lines are skipped but still counted, so the line numbers in errors
    // match the file.
    char line[kLongestTraceLine + 1];
    std::size_t number = 1;
    for (; in.getline(line, sizeof line); ++number) {
        TracedReport report;
        if (line[0] == '\0') continue;
        if (!parseLine(line, report))
            throw std::runtime_error("line " + std::to_string(number) + " is not a trace's: " + std::string(line).substr(0, 80));
        reports.push_back(std::move(report));
    }
    // Reaching end of file is the normal way out; any other stop is the overlong line, whose
    // number is the one reported.
    if (!in.eof())
        throw std::runtime_error("line " + std::to_string(number) + " is longer than a trace's lines (" +
                                 std::to_string(kLongestTraceLine) + " characters)");
    return reports;
}

}  // namespace ravurevare::tool
