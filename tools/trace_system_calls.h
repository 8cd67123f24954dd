#pragma once
// A protocol trace over any backend of the system-call seam: every report that crosses it, one
// line each, when the transfer has completed:
//
//     1234 > \\?\hid#vid_2b9f&pid_0001#... 00 07 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
//
// milliseconds since the trace began, '>' for a report to the plate or '<' for one from it, the
// device path, and the bytes as two-digit hexadecimal. Every call is passed on unchanged.
// readTrace reads such a trace back (a lab's, to replay it against simulated plates).

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "platform/report_watching_system_calls.h"
#include "services/clock.h"

namespace ravurevare::tool {

// One line of a trace.
struct TracedReport {
    std::int64_t millis = 0;
    bool toPlate = false;
    std::string path;
    std::vector<std::uint8_t> bytes;
};

// The reports of a trace in its order. Throws std::runtime_error naming the line that is not a
// trace's (or longer than any trace writes: kLongestTraceLine).
constexpr std::size_t kLongestTraceLine = 4096;
std::vector<TracedReport> readTrace(std::istream& in);

class TraceSystemCalls final : public platform::ReportWatchingSystemCalls {
public:
    TraceSystemCalls(platform::SystemCalls& inner, const services::Clock& clock, std::ostream& out);

private:
    void reportRead(const std::string* path, std::uint8_t* bytes, std::uint32_t& size, std::uint32_t capacity) override;
    void reportWritten(const std::string* path, const std::uint8_t* bytes, std::size_t size) override;
    void trace(bool toPlate, const std::string* path, const std::uint8_t* bytes, std::size_t size);

    const services::Clock& clock_;
    std::ostream& out_;
    services::Micros start_;
};

}  // namespace ravurevare::tool
