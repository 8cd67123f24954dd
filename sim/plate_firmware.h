#pragma once
// A faithful model of the force plate's firmware, seen from the USB side: it takes 17-byte
// output reports (commands) and produces 17-byte input reports (replies and data frames), each
// stamped with the simulated time at which the plate sends it. It keeps its records in an
// EEPROM image, powers its bridge, runs its converter at the configured rate and turns a load
// model into converter counts.
//
// Time is simulated microseconds since the bus started; the firmware never reads a clock of its
// own, so the same model runs on the virtual clock of the tests and on the real clock.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sim/load_model.h"
#include "sim/sim_time.h"

namespace ravurevare::sim {

using Report = std::array<std::uint8_t, 17>;

// Switches that make the plate misbehave, for tests. All off by default.
struct PlateFaults {
    // Output reports whose command code (byte 1) is listed never complete on the wire: the host's
    // write stays pending and the firmware never sees the command.
    std::set<std::uint8_t> writesNeverComplete;
    bool allWritesNeverComplete = false;
    // Commands that are carried out but never answered (listed codes, or all).
    std::set<std::uint8_t> repliesNeverCome;
    bool allRepliesNeverCome = false;
    // Calibration-element and zero-element replies echo another index / channel.
    bool wrongEcho = false;
    // Before each reply, this many reports of another code (an encoder reply, code 10) go out.
    int foreignReportsBeforeReply = 0;
    // Data frames whose index in the run (0-based) is listed carry a sequence number one higher
    // than the plate's counter (the counter itself moves on as usual): an out-of-sequence frame.
    std::set<std::int64_t> outOfSequenceFrames;
    // When non-zero, data frames announce this many channels in byte 2 (the samples of channels
    // 0-2 are still filled).
    int announcedChannels = 0;
    // Status replies carry these bytes in 2-15 (temperatures, time on, uses) instead of the
    // plate's own; the state bits in byte 16 stay live.
    std::optional<std::array<std::uint8_t, 14>> statusRecord{};
    // EEPROM chunk replies name this start address whatever was asked (a stale chunk).
    std::optional<std::uint16_t> eepromReplyAddress{};
    // This many EEPROM chunk replies, from the next one on, carry the chunk 13 bytes before the
    // one asked for, as a late reply of an earlier read would.
    int staleEepromReplies = 0;
    // The plate has hung: it sends no report at all (commands still arrive).
    bool silent = false;
};

// What the plate holds when it is plugged in.
struct PlateConfig {
    std::uint8_t firmwareMajor = 2;
    std::uint8_t firmwareMinor = 1;
    std::u16string serialNumber = u"SIM0001";  // stored as UTF-16LE, at most 7 characters kept
    bool blankSerialMemory = false;              // serial-number storage erased (all 0xFF)
    // Calibration matrix, row-major (Row * 4 + Col), force units per V/V.
    std::array<float, 16> calibration = {1000.0f, 0, 0, 0, 0, 1000.0f, 0, 0,
                                         0, 0, 2000.0f, 0, 0, 0, 0, 1.0f};
    std::set<int> nanCalibrationElements{};  // elements stored as NaN in the EEPROM
    std::array<std::int32_t, 4> zero = {0, 0, 0, 0};
    std::array<std::int32_t, 4> zeroDefault = {0, 0, 0, 0};
    // Converter record: excitation code, turbo mode, decimation low byte, high byte.
    std::array<std::uint8_t, 4> adParams = {255, 16, 0x34, 0x0C};         // 5 V, 100 Hz
    std::array<std::uint8_t, 4> adParamsDefault = {255, 16, 0x34, 0x0C};
    double lastCalibrationDate = 0.0;  // automation dates
    std::u16string lastCalibrationOperator = u"";
    double lastInspectionDate = 0.0;
    std::u16string lastInspectionOperator = u"";
    // Bridge output without load, in counts, per channel (what a zeroing run measures).
    std::array<std::int32_t, 3> bridgeOffsetCounts = {0, 0, 0};
    int channels = 3;                 // channels in a data frame, 1 to 3
    double noiseCounts = 0.0;         // standard deviation of the converter noise, in counts
    std::uint32_t noiseSeed = 1;
    std::shared_ptr<const LoadModel> load{};  // null: no load
    std::uint16_t usbFrameAtStart = 0;      // USB frame number at time 0
    Micros replyLatency = 1000;             // time from a command to its reply
    double ambientCelsius = 24.0;
    std::uint16_t encoderCount = 0;
};

class PlateFirmware {
public:
    explicit PlateFirmware(PlateConfig config);
    ~PlateFirmware();
    PlateFirmware(const PlateFirmware&) = delete;
    PlateFirmware& operator=(const PlateFirmware&) = delete;

    // True when the host's write of this report completes on the wire (see PlateFaults).
    bool acceptsWrite(const Report& report) const;

    // The host's output report reaches the plate at `now`. The plate cannot take back a report
    // it has sent: a command stamped before the last report produced counts as arriving then.
    void receive(const Report& report, Micros now);

    // When the plate sends its next input report, if one is due at all. In polled mode a held
    // report is not due until a poll request releases it. Never earlier than the last report
    // taken.
    std::optional<Micros> nextReportTime() const;
    // True when a report goes out on the wire at or before `until`, lost there or not: the
    // one question whose "no" spares a call to takeReport.
    bool sendsBy(Micros until) const { return nextSend_ <= until; }

    // Removes the earliest report sent at or before `until`; false when there is none.
    bool takeReport(Micros until, Report& report, Micros& sentAt);

    // The plate's USB frame counter (11 bits, one per millisecond) at `now`.
    std::uint16_t usbFrame(Micros now) const;

    PlateFaults& faults();
    const PlateConfig& config() const;

    // Read-only views for tests and tools.
    static constexpr std::size_t kEepromSize = 4096;
    const std::array<std::uint8_t, kEepromSize>& eeprom() const;
    std::array<std::uint8_t, kEepromSize>& eeprom();
    bool analogPowerOn() const;
    bool asleep() const;
    bool polled() const;
    bool backgroundCalibration() const;
    bool acquiring() const;
    // Number of commands received with each code (index = code, 0..29); codes above 29 count
    // at index 0.
    const std::array<int, 30>& commandCounts() const;

private:
    struct State;
    std::unique_ptr<State> state_;
    // When the next report goes out on the wire (kNever: none will without a command), a hung
    // plate's included (it loses its reports there). The stack asks for it on every call, so it
    // is worked out only when the state changes: after a command and after a report taken.
    Micros nextSend_ = kNever;
};

}  // namespace ravurevare::sim
