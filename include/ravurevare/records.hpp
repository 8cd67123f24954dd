#pragma once
// What a host reads from and about a plate, as plain values.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace ravurevare {

// A plate as the bus shows it before anything is sent to it.
struct AttachedPlate {
    std::string path;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t version = 0;  // the device's release number, as USB gives it
};

struct PlateIdentity {
    int number = 0;  // the plate's number in its session, from 1, kept while the session lasts
    std::string serialNumber;
    std::string path;
    int firmwareMajor = 0;
    int firmwareMinor = 0;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    // The registered plate type it was opened as: its index, and the release it asks for (0: any).
    int typeIndex = 0;
    std::uint16_t typeRelease = 0;
};

struct PlateStatus {
    float temperatureNow = 0;  // degrees Celsius
    float temperatureMin = 0;
    float temperatureMax = 0;
    double timeOn = 0;  // as the plate counts it
    double uses = 0;
    bool analogPowerOn = false;
    bool acquisitionOn = false;
    bool polled = false;                 // the plate is read by polling, not continuously
    bool converterAsleep = false;
    bool backgroundCalibration = false;  // the converter calibrates itself between samples
};

// The converter record as the plate holds it. A record the converter cannot run (turbo mode
// outside 1 to 16, decimation outside 20 to 8000) is reported as it is, with inRange false and
// no rate; Plate::repairSettings() writes the nearest record the converter can run.
struct ConverterSettings {
    bool inRange = true;
    double rateHz = 0;     // samples per second (0 when out of range)
    double threeDbHz = 0;  // the converter filter's -3 dB frequency (0 when out of range)
    float excitationVolts = 0;
    int turboMode = 0;
    int decimation = 0;
};

// forces = matrix x (volts / excitation), row by row.
using CalibrationMatrix = std::array<std::array<float, 3>, 3>;

// Counts subtracted from each channel.
using ZeroSet = std::array<std::int32_t, 3>;

// When the plate was last calibrated or inspected, and by whom.
struct ServiceDate {
    std::optional<std::chrono::sys_seconds> date;  // none: never set
    std::string byOperator;
};

// The plate's records as its memory holds them, in full: the calibration matrix and the zero
// sets have a fourth row, column and channel that the forces do not use; the default records
// are those the plate returns to when reset.
struct StoredRecords {
    std::array<std::array<float, 4>, 4> calibration{};
    std::array<std::int32_t, 4> zero{};
    std::array<std::int32_t, 4> defaultZero{};
    ConverterSettings defaultSettings;
    ServiceDate lastCalibration;
    ServiceDate lastInspection;
};

// A zeroing run's statistics per channel, in counts.
struct ZeroResult {
    int plate = 0;
    std::int32_t samples = 0;
    std::array<double, 3> average{};
    std::array<double, 3> deviation{};
    std::array<double, 3> rms{};
    ZeroSet zero() const;  // the averages in whole counts
};

// How long the plate's frames waited on this host, from arrival to processing.
struct Latency {
    std::uint64_t reports = 0;
    std::uint64_t passes = 0;
    std::uint32_t mostPerPass = 0;
    std::int64_t p50Micros = 0;
    std::int64_t p99Micros = 0;
    std::int64_t maxMicros = 0;
};

// One sample of a run.
struct Sample {
    int plate = 0;            // the plate's number in its session
    std::int64_t frame = 0;   // frames since the plate's first of the run, lost ones included
    int sequence = 0;         // the frame's own 8-bit number, as the plate sent it
    double deviceTime = 0;    // seconds on the plate's own clock: frame / rate
    std::int64_t arrivalMicros = 0;  // host's monotonic clock, microseconds since the run's start
    // The frame's place on the same clock: the plate's own axis laid where its least delay says,
    // free of the jitter of arrival (for streams that time samples on the host's clock).
    std::int64_t placedMicros = 0;
    std::array<std::int32_t, 3> counts{};  // against the zero set in use
    std::array<float, 3> volts{};
    std::array<float, 3> forces{};
    std::int64_t lostBefore = 0;  // frames lost between the previous sample of the plate and this one
    bool clipped = false;         // a converter channel was clipped
};

struct RunStart {
    std::int64_t utcMicros = 0;  // the start frame on the host's calendar clock, microseconds since 1970
};

// A plate that came or went, as a host polls them.
struct PlugEvent {
    enum class Kind { Arrived, Removed };
    Kind kind = Kind::Arrived;
    int plate = 0;  // its number in the session
    std::string path;
    std::string serialNumber;
};

}  // namespace ravurevare
