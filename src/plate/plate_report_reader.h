#pragma once
// The one read that a plate keeps on its device. Commands waiting for a reply and the
// acquisition loop waiting for data frames share it: a read started by one is continued by the
// other, never doubled, and a data frame that arrives while a command waits for its reply is
// kept for the frame processing instead of being dropped.
//
// The reader has a completion event of its own, so a read may stay pending while the plate
// writes a command.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/plate_protocol.h"
#include "plate/latency_statistics.h"
#include "platform/system_calls.h"
#include "transport/overlapped_transfer.h"

namespace ravurevare {

class PlateReportReader {
public:
    using Report = protocol::Report;
    // Byte 1 of a data frame; every other input report is a reply to a command.
    static constexpr std::uint8_t kDataFrame = protocol::reply::kDataFrame;
    // Data frames kept at most; more than a driver queue holds.
    static constexpr std::size_t kKeptFrameCapacity = 4096;

    explicit PlateReportReader(platform::SystemCalls& sys);
    ~PlateReportReader();
    PlateReportReader(const PlateReportReader&) = delete;
    PlateReportReader& operator=(const PlateReportReader&) = delete;

    // Reads from the device's overlapped handle from now on.
    void attach(platform::Handle device);
    // Ends a pending read (a report it still delivered is dropped with the device), closes the
    // event and forgets the kept frames.
    void detach();

    // The next report, waiting at most `timeoutMs` for it; a read already pending goes on.
    bool read(Report& report, std::uint32_t timeoutMs);

    // For waits on several plates at once: starts a read unless one is pending. True when a
    // report is at hand at once (in `report`); false when the read is pending or could not
    // start (pending() tells which).
    bool start(Report& report);
    bool pending() const;
    platform::Handle event() const { return event_; }
    // True with the report when the pending read has completed; a failed read ends quietly.
    bool collect(Report& report);
    // Cancels the pending read; true when a report came in spite of the cancel.
    bool cancel(Report& report);

    // Frames that arrived while a command waited for its reply, in arrival order. A frame kept
    // is the report read last, and keeps that report's arrival.
    void keep(const Report& frame);
    bool takeKept(Report& frame);

    // Reports that came shorter than a report (the driver padded them, or the buffer's zeros
    // stand for the bytes that never came): their missing bytes read as 0, never as an earlier
    // report's. A data frame among them that lacks part of its samples or its sequence number
    // is no sample (its zeros would become counts, volts and forces): it is dropped here, for
    // every reader of frames, and the reader reads on. The frame after it then shows the gap
    // in its sequence number, as after a frame lost on the way.
    std::uint64_t shortReports() const { return shortReports_; }
    std::uint64_t droppedFrames() const { return droppedFrames_; }
    // Whether the report read last (read or collected) was one of those.
    bool lastReportShort() const { return lastReportShort_; }

    // When the report delivered last (read, collected or taken from the kept frames) reached
    // the host, on the system's monotonicMicros() clock.
    std::int64_t arrivalMicros() const { return arrivalMicros_; }
    // The plate's figures from arrival to processing, kept by the acquisition loop.
    LatencyStatistics& latency() { return latency_; }
    const LatencyStatistics& latency() const { return latency_; }

private:
    enum class Delivery { None, Report, Dropped };
    Delivery deliver(Report& report);

    platform::SystemCalls& sys_;
    platform::Handle device_ = platform::kInvalidHandle;
    platform::Handle event_ = 0;
    std::optional<HID_USB_Functions::OverlappedTransfer> transfer_;
    Report buffer_{};
    struct KeptFrame {
        Report frame;
        std::int64_t arrivalMicros;
    };
    // Ring of kept frames: allocated once, so keeping a frame never allocates.
    std::vector<KeptFrame> kept_;
    std::size_t keptFirst_ = 0;
    std::size_t keptCount_ = 0;
    std::int64_t arrivalMicros_ = 0;
    std::uint64_t shortReports_ = 0;
    std::uint64_t droppedFrames_ = 0;
    bool lastReportShort_ = false;
    LatencyStatistics latency_;
};

}  // namespace ravurevare
