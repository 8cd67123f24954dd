#pragma once
// The runs the tool drives on several plates at once, on the host thread's message loop: a
// zeroing run per plate, and a capture that starts every plate on the same USB frame and hands
// each sample on as it arrives. Neither keeps samples: the plates store nothing (a capture
// without recording) and the tool passes every sample to its sink, so memory stays the same
// however long a run lasts.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "plate/zel_hid_plate_device.h"
#include "plate_rig.h"
#include "recording_format.h"
#include "stop_signals.h"
#include "terminal_progress.h"

namespace ravurevare::tool {

using PlatePtr = std::shared_ptr<ZEL_HID_PlateDevice>;

struct ZeroRun {
    std::array<double, 3> average{};    // counts
    std::array<double, 3> deviation{};  // sample standard deviation, counts
};

// The zero set a run measured, in whole counts.
std::array<std::int32_t, 3> zeroCounts(const ZeroRun& run);

// The plates' converter records as they were, written back when the tool is done unless asked
// to keep the new rate: measuring at some rate is no reason to change a plate for everyone.
class RateRestorer {
public:
    RateRestorer(const std::vector<PlatePtr>& plates, bool keep);
    ~RateRestorer();
    RateRestorer(const RateRestorer&) = delete;
    RateRestorer& operator=(const RateRestorer&) = delete;

private:
    std::vector<PlatePtr> plates_;
    bool keep_;
    std::vector<std::pair<std::int16_t, std::int16_t>> saved_;
};

// Sets every plate's rate (the plate picks the nearest it has).
void setRate(const std::vector<PlatePtr>& plates, double rateHz);

// Runs a zeroing run of `samples` samples on every plate at the rate it is set to. Nothing is
// written to the plates. Throws ToolError when a plate fails, or when a stop signal came.
std::vector<ZeroRun> zeroPlates(PlateRig& rig, const std::vector<PlatePtr>& plates, std::int32_t samples,
                                const StopSignals& stop, TerminalProgress& progress);

// The end of a capture: a number of samples per plate, a time (counted in each plate's frames:
// 2 s at 250 Hz are frames 0 to 499, whatever was lost), or (both 0) a stop signal; and whenever
// `endWhen` says so (asked with every report).
struct CaptureLimits {
    std::int64_t samples = 0;
    double durationS = 0;
    std::function<bool()> endWhen;
    // A recording ends when a plate fails; a live view goes on with the plates left.
    bool endOnFailure = true;
};

struct CaptureResult {
    RunStatus status = RunStatus::Complete;
    int signal = 0;           // the stop signal that ended it, if one did
    std::string failure;      // why a plate ended it, when status is Failed
    std::vector<PlateSummary> plates;
};

// Captures from every plate until the limits are reached, a stop signal comes or a plate fails,
// then stops the plates. Rows reach `sink` in each plate's frame order, with their place on the
// plate's frame axis; after a long-looking gap a plate's rows come a little later, once the
// timeline knows where they lie. `zeros` are the zero sets to subtract, one per plate. An exception of
// `sink` (a write error) ends the capture at once, stops the plates and is thrown on.
CaptureResult capturePlates(PlateRig& rig, const std::vector<PlatePtr>& plates,
                            const std::vector<std::array<std::int32_t, 3>>& zeros, const CaptureLimits& limits,
                            const StopSignals& stop, const std::function<void(const SampleRow&)>& sink,
                            TerminalProgress& progress);

}  // namespace ravurevare::tool
