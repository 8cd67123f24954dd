#pragma once
// A session's trace replayed against simulated plates: the plate's side of the trace is played
// to the driver, and the driver's side is checked against it.
//
// Each device the driver talks to stands for the trace's devices in the order they first appear
// (a lab's /dev/hidraw3 for the first simulated plate). The simulated plate keeps the exchange's
// pace: each input report it sends reaches the driver with the bytes of the trace's next input
// report of that device, so that the driver sees what the traced plate sent; each output report
// the driver writes is compared with the trace's next output report of that device.

#include <cstddef>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/report_watching_system_calls.h"
#include "trace_system_calls.h"

namespace ravurevare::tool::testing {

class TraceReplay final : public platform::ReportWatchingSystemCalls {
public:
    TraceReplay(platform::SystemCalls& inner, const std::vector<TracedReport>& trace);

    // One line for each write that is not the trace's (naming the trace's line) and each write
    // the trace does not have, the first kDifferencesKept of them: once the driver has parted
    // from the trace, most of what follows differs too. Empty when the driver wrote what the
    // trace holds.
    static constexpr std::size_t kDifferencesKept = 5;
    const std::vector<std::string>& differences() const { return differences_; }
    std::size_t differenceCount() const { return differenceCount_; }
    std::size_t writesMatched() const { return writesMatched_; }
    std::size_t readsFed() const { return readsFed_; }
    // The trace's writes that the driver has not made (yet).
    std::size_t writesLeft() const;

private:
    struct Traced {
        std::size_t line;  // from 1
        const TracedReport* report;
    };
    struct TracedDevice {
        std::deque<Traced> writes;
        std::deque<Traced> reads;
    };

    void reportRead(const std::string* path, std::uint8_t* bytes, std::uint32_t& size, std::uint32_t capacity) override;
    void reportWritten(const std::string* path, const std::uint8_t* bytes, std::size_t size) override;
    void differs(std::string what);
    // The traced device that the driver's device stands for; null when the trace has no more.
    TracedDevice* tracedFor(const std::string& path);

    std::map<std::string, TracedDevice> traced_;  // by the trace's path
    std::vector<std::string> tracedOrder_;        // the trace's paths as they first appear
    std::map<std::string, std::string> standsFor_;  // the driver's path -> the trace's
    std::vector<std::string> differences_;
    std::size_t differenceCount_ = 0;
    std::size_t writesMatched_ = 0;
    std::size_t readsFed_ = 0;
};

}  // namespace ravurevare::tool::testing
