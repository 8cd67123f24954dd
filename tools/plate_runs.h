#pragma once
// The runs the tool drives on several plates at once, on the session: a zeroing run with its
// progress shown and a stop signal heard, and a capture that starts the plates together and
// hands each sample on as a recording's row as it is read. Neither keeps samples: the tool
// passes every row to its sink, so memory stays the same however long a run lasts.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ravurevare/session.hpp"
#include "recording_format.h"
#include "stop_signals.h"
#include "terminal_progress.h"
#include "tool_session.h"

namespace ravurevare::tool {

// The plates' converter records as they were, written back when the tool is done unless asked
// to keep the new rate: measuring at some rate is no reason to change a plate for everyone.
class RateRestorer {
public:
    RateRestorer(const std::vector<Plate*>& plates, bool keep);
    ~RateRestorer();
    RateRestorer(const RateRestorer&) = delete;
    RateRestorer& operator=(const RateRestorer&) = delete;

private:
    std::vector<Plate*> plates_;
    bool keep_;
    std::vector<ConverterSettings> saved_;
};

// Sets every plate's rate (the plate picks the nearest it has).
void setRate(const std::vector<Plate*>& plates, double rateHz);

// Runs a zeroing run of `samples` samples on every plate at the rate it is set to; its results
// become the zero sets the session subtracts (nothing is written to the plates). Throws
// ToolError when a plate fails, StoppedBySignal when a stop signal came.
std::vector<ZeroResult> zeroPlates(ToolSession& plates, const std::vector<Plate*>& chosen, std::int32_t samples,
                                   const StopSignals& stop, TerminalProgress& progress);

// The end of a capture: a number of samples per plate, a time (counted in each plate's frames:
// 2 s at 250 Hz are frames 0 to 499, whatever was lost), or (both 0) a stop signal; and whenever
// `endWhen` says so (asked between reads).
struct CaptureLimits {
    std::int64_t samples = 0;
    double durationS = 0;
    std::function<bool()> endWhen;
};

struct CaptureResult {
    RunStatus status = RunStatus::Complete;
    int signal = 0;           // the stop signal that ended it, if one did
    std::string failure;      // why a plate ended it, when status is Failed
    std::vector<PlateSummary> plates;  // in the order given
};

// Captures from every plate until the limits are reached, a stop signal comes or a plate fails,
// then stops the plates. Rows reach `sink` in each plate's frame order, with the plate's index
// among those given (from 1) and their place on the plate's frame axis; the zero sets
// subtracted are the plates' own (Plate::useZero). An exception of `sink` (a write error) ends
// the capture at once, stops the plates and is thrown on.
CaptureResult capturePlates(ToolSession& plates, const std::vector<Plate*>& chosen, const CaptureLimits& limits,
                            const StopSignals& stop, const std::function<void(const SampleRow&)>& sink,
                            TerminalProgress& progress);

}  // namespace ravurevare::tool
