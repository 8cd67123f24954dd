#pragma once
// What a session keeps of one plate behind ravurevare::Plate: the core plate object while the
// plate is attached, the zero set the session subtracts, its part of a run (the samples it
// corrects and places on the run's frame timeline), its zeroing run, and its failures, watched
// through the plate's events. Commands go through command(), which makes sure the plate answers
// before and took every write after.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "host/frame_timeline.h"
#include "host/plates_together.h"
#include "host/zero_correction.h"
#include "plate/plate_device_events.h"
#include "ravurevare/records.hpp"
#include "services/clock.h"

namespace ravurevare::host {

class PlateChannel final : private PlateDeviceEvents {
public:
    using Deliver = std::function<void(const Sample&)>;

    PlateChannel(int number, PlatePtr device);
    ~PlateChannel() override;
    PlateChannel(const PlateChannel&) = delete;
    PlateChannel& operator=(const PlateChannel&) = delete;

    int number() const { return number_; }
    const std::string& serialNumber() const { return serialNumber_; }
    // The core object, which keeps the records read at the open after the plate was removed.
    const PlatePtr& device() const { return device_; }
    bool present() const { return device_->get_DeviceIsOpen(); }
    // The plate came back: a new core object for it.
    void attach(PlatePtr device);

    // Throws Error (Plate) when the plate is not there, (State) during a run.
    ZEL_HID_PlateDevice& idle(const char* what);
    ZEL_HID_PlateDevice& attached(const char* what);

    ZeroSet zero() const;
    void useZero(const ZeroSet& zero) { zero_ = zero; }

    // Runs `body` (core calls that write to the plate) and throws Error (Plate) unless the
    // plate answered before and took every write of it. `undo` restores the object's records
    // after a failure.
    void command(const char* what, const std::function<void()>& body, const std::function<void()>& undo = {});
    // Runs `body` (a request with a reply) and throws Error (Plate) when the plate did not answer.
    void request(const char* what, const std::function<void()>& body);

    // A run: samples from begin to end, placed on the plate's frame axis.
    void begin(services::Clock& clock, services::Micros runStart, Deliver deliver);
    void end();
    bool running() const { return timeline_.has_value(); }
    // The highest frame index delivered in this run, -1 before the first.
    std::int64_t lastFrame() const { return lastFrame_; }

    // A zeroing run, and its statistics once done.
    void beginZero(std::int32_t samples);
    const std::optional<ZeroResult>& zeroResult() const { return zeroResult_; }

    // Why the plate failed since the last begin (empty while it did not).
    const std::string& failure() const { return failure_; }

private:
    void SampleIn(std::int32_t, Channels3 counts, Volts3) override;
    void ZeroDone(std::int32_t samples, Statistics3 average, Statistics3 deviation, Statistics3 rms) override;
    void ReadTimeout() override;
    void WriteTimeout() override;
    void Removal() override;
    void fail(const std::string& what);
    // True when the plate answers a request now (which also clears its once-only timeouts, so
    // that a failing write after it is reported again).
    bool answers();

    const int number_;
    PlatePtr device_;
    std::string serialNumber_;
    std::optional<ZeroSet> zero_;
    // A run.
    services::Clock* clock_ = nullptr;
    services::Micros runStart_ = 0;
    double rateHz_ = 1;
    std::optional<ZeroCorrection> correction_;
    std::optional<FrameTimeline<Sample>> timeline_;
    Deliver deliver_;
    std::int64_t lastFrame_ = -1;
    // A zeroing run.
    std::int32_t zeroSamples_ = 0;
    std::optional<ZeroResult> zeroResult_;
    // Failures.
    std::string failure_;
    int writeFailures_ = 0;
    int readFailures_ = 0;
};

}  // namespace ravurevare::host
