/*
 * Sits between the driver and the simulated plates and sees every report that passes. The
 * constructor splits the trace into one queue of reads and one of writes per traced path, keeping
 * trace order and each report's line counted from 1. Each driver path is bound, the first time it
 * is seen, to the next traced path in order of first appearance. Each read then takes the next
 * recorded input bytes, and each write is checked against the next recorded output.
 */
#include "trace_replay.h"

#include <algorithm>
#include <cstdio>

namespace ravurevare::tool::testing {
namespace {

// Formats bytes as upper-case hex with single spaces, e.g. {0x00, 0x07} gives "00 07", so that
// comparing and reporting writes use the same text.
std::string hexOf(const std::uint8_t* bytes, std::size_t size) {
    std::string text;
    char hex[4];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(hex, sizeof hex, i == 0 ? "%02X" : " %02X", bytes[i]);
        text += hex;
    }
    return text;
}

}  // namespace

TraceReplay::TraceReplay(platform::SystemCalls& inner, const std::vector<TracedReport>& trace)
    : ReportWatchingSystemCalls(inner) {
    for (std::size_t i = 0; i < trace.size(); ++i) {
        const TracedReport& report = trace[i];
        // Checked before operator[] inserts the path, so tracedOrder_ gets each path once, at its
        // first report.
        if (traced_.find(report.path) == traced_.end()) tracedOrder_.push_back(report.path);
        TracedDevice& device = traced_[report.path];
        (report.toPlate ? device.writes : device.reads).push_back({i + 1, &report});
    }
}

std::size_t TraceReplay::writesLeft() const {
    std::size_t left = 0;
    for (const auto& [path, device] : traced_) left += device.writes.size();
    return left;
}

TraceReplay::TracedDevice* TraceReplay::tracedFor(const std::string& path) {
    auto bound = standsFor_.find(path);
    if (bound == standsFor_.end()) {
        if (standsFor_.size() == tracedOrder_.size()) return nullptr;  // more devices than the trace has
        // The n-th distinct driver path is bound to tracedOrder_[n], so the second device seen
        // stands for the trace's second path.
        bound = standsFor_.emplace(path, tracedOrder_[standsFor_.size()]).first;
    }
    return &traced_.at(bound->second);
}

void TraceReplay::reportRead(const std::string* path, std::uint8_t* bytes, std::uint32_t& size, std::uint32_t capacity) {
    TracedDevice* device = path ? tracedFor(*path) : nullptr;
    if (device == nullptr || device->reads.empty()) return;  // beyond the trace: the simulated plate's own
    const TracedReport& recorded = *device->reads.front().report;
    device->reads.pop_front();
    // A recorded report longer than the driver's buffer is cut to capacity.
    size = static_cast<std::uint32_t>(std::min<std::size_t>(recorded.bytes.size(), capacity));
    std::copy_n(recorded.bytes.begin(), size, bytes);
    ++readsFed_;
}

void TraceReplay::reportWritten(const std::string* path, const std::uint8_t* bytes, std::size_t size) {
    TracedDevice* device = path ? tracedFor(*path) : nullptr;
    const std::string written = hexOf(bytes, size);
    if (device == nullptr || device->writes.empty()) {
        differs("a write the trace does not have, to " + (path ? *path : std::string("?")) + ": " + written);
        return;
    }
    // Copied rather than referenced, since pop_front would invalidate a reference.
    const Traced expected = device->writes.front();
    device->writes.pop_front();
    const std::string recorded = hexOf(expected.report->bytes.data(), expected.report->bytes.size());
    if (written == recorded)
        ++writesMatched_;
    else
        differs("line " + std::to_string(expected.line) + " has " + recorded + ", the driver wrote " + written);
}

void TraceReplay::differs(std::string what) {
    // Every difference is counted, but only the first kDifferencesKept are kept as text.
    if (++differenceCount_ <= kDifferencesKept) differences_.push_back(std::move(what));
}

}  // namespace ravurevare::tool::testing
