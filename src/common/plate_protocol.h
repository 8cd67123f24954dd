#pragma once
// The plate's side of the wire as the driver speaks it: report lengths, the codes of commands
// and replies, how many bytes of a report each command uses, where the fields of the data
// frame and of the records lie, the converter's scale and the pauses the plate needs. Every
// layer that handles plate reports (the backends, the plate object, the host layer, the
// fuzzers) takes them from here, so a change to the protocol is made once.
//
// The simulated firmware (sim/protocol_codes.h and its neighbours) keeps a table of its own on
// purpose: it answers the driver from the plate's side, and a table shared with the driver
// would let a wrong code pass on both sides unseen.
//
// Reports are in the Windows layout: byte 0 is the report ID (0), byte 1 the code.

#include <array>
#include <cstddef>
#include <cstdint>

namespace ravurevare::protocol {

// --- Reports ------------------------------------------------------------------------------
inline constexpr std::size_t kReportDataBytes = 16;  // what the plate sends and takes
inline constexpr std::size_t kReportBytes = kReportDataBytes + 1;  // with the report ID in front
inline constexpr std::int32_t kReportLastIndex = static_cast<std::int32_t>(kReportBytes) - 1;
using Report = std::array<std::uint8_t, kReportBytes>;

// The plate counts USB frames (its start frames, the kGetUsbFrame reply) in 11 bits.
inline constexpr std::int32_t kUsbFrameCount = 2048;

// --- Commands (byte 1 of an output report) and the bytes of the report each one uses --------
struct Command {
    std::uint8_t code;
    std::int32_t length;  // report ID and code included
};
namespace command {
inline constexpr Command kSetPolled{1, 3};
inline constexpr Command kAnalogPower{2, 3};
inline constexpr Command kConverterSleep{3, 3};
inline constexpr Command kConverterSync{4, 2};
inline constexpr Command kPollRequest{5, 2};
inline constexpr Command kGetUsbFrame{6, 2};
inline constexpr Command kGetFirmwareVersion{7, 2};
inline constexpr Command kEepromRead{8, 4};
inline constexpr Command kEepromWrite{9, static_cast<std::int32_t>(kReportBytes)};
inline constexpr Command kGetSerialNumber{10, 2};
inline constexpr Command kGetCalibrationElement{11, 3};
inline constexpr Command kGetZeroSet{12, 3};      // firmware before 2: the packed set
inline constexpr Command kGetZeroElement{12, 4};  // firmware 2 on: one channel
inline constexpr Command kGetConverterRecord{13, 3};
inline constexpr Command kSetSerialNumber{14, static_cast<std::int32_t>(kReportBytes)};
inline constexpr Command kSetCalibrationElement{15, 7};
inline constexpr Command kSetZeroElement{16, 8};
inline constexpr Command kSetZeroSet{16, 15};
inline constexpr Command kSetConverterRecord{17, 7};
inline constexpr Command kCalibrateSelf{18, 2};
inline constexpr Command kCalibrateOffset{19, 2};
inline constexpr Command kCalibrateFullScale{20, 2};
inline constexpr Command kCalibratePseudo{21, 2};
inline constexpr Command kSetBackgroundCalibration{22, 3};
inline constexpr Command kAcquireSingle{23, 2};
inline constexpr Command kAcquisitionStart{24, 5};
inline constexpr Command kAcquisitionStop{24, 3};
inline constexpr Command kGetEncoder{25, 2};
inline constexpr Command kSetEncoder{26, 3};
inline constexpr Command kGetStatus{27, 3};
inline constexpr Command kGetServiceDate{28, 3};
inline constexpr Command kSetServiceDate{29, static_cast<std::int32_t>(kReportBytes)};
}  // namespace command

// --- Replies (byte 1 of an input report) ----------------------------------------------------
namespace reply {
inline constexpr std::uint8_t kUsbFrame = 2;
inline constexpr std::uint8_t kFirmwareVersion = 3;
inline constexpr std::uint8_t kEepromChunk = 4;
inline constexpr std::uint8_t kSerialNumber = 5;
inline constexpr std::uint8_t kCalibrationElement = 6;
inline constexpr std::uint8_t kZero = 7;
inline constexpr std::uint8_t kConverterRecord = 8;
inline constexpr std::uint8_t kDataFrame = 9;  // not a reply: every frame of a run
inline constexpr std::uint8_t kEncoder = 10;
inline constexpr std::uint8_t kStatus = 11;
inline constexpr std::uint8_t kServiceDate = 12;
}  // namespace reply

// --- The data frame -------------------------------------------------------------------------
namespace frame {
inline constexpr std::size_t kChannelCountByte = 2;
inline constexpr std::size_t kFirstSampleByte = 3;  // three bytes a channel, low byte first
inline constexpr std::size_t kBytesPerSample = 3;
inline constexpr std::size_t kSequenceByte = 12;    // 8 bits, wrapping
inline constexpr int kChannels = 3;
}  // namespace frame

// --- The converter's counts -----------------------------------------------------------------
inline constexpr std::int32_t kHighestCount = 8388607;  // 2^23 - 1
inline constexpr std::int32_t kCountRange = 16777216;   // 2^24
// 10 V across the 24-bit range: -5 V at the lowest count, just below +5 V at the highest.
inline constexpr double kVoltsPerCount = 10.0 / kCountRange;
inline constexpr double kLowestVolts = -5.0;

// --- The converter record (excitation, turbo mode, decimation) ------------------------------
namespace converter_record {
inline constexpr std::int32_t kBytes = 4;
inline constexpr std::int32_t kExcitationByte = 0;
inline constexpr std::int32_t kTurboByte = 1;
inline constexpr std::int32_t kDecimationLowByte = 2;
inline constexpr std::int32_t kDecimationHighByte = 3;
}  // namespace converter_record

// --- The status reply -----------------------------------------------------------------------
namespace status {
inline constexpr std::int32_t kTemperatureNowByte = 2;  // each temperature two bytes
inline constexpr std::int32_t kTemperatureHighestByte = 4;
inline constexpr std::int32_t kTemperatureLowestByte = 6;
inline constexpr std::int32_t kTimeOnByte = 8;  // four bytes
inline constexpr std::int32_t kUsesByte = 12;   // four bytes
inline constexpr std::int32_t kStateByte = 16;
inline constexpr std::uint8_t kStatePolledClear = 0x01;
inline constexpr std::uint8_t kStateAnalogPower = 0x02;
inline constexpr std::uint8_t kStateAsleep = 0x04;
inline constexpr std::uint8_t kStateBackgroundCalibration = 0x08;
inline constexpr std::uint8_t kStateAcquiring = 0x10;
}  // namespace status

// --- Timing ---------------------------------------------------------------------------------
inline constexpr std::uint32_t kCommandTimeoutMs = 1000;
// The pause after a calibration request and after a switch of the background calibration.
inline constexpr std::uint32_t kCalibrationPauseMs = 10;
// An idle powered plate is asked for a frame this often, which keeps it awake.
inline constexpr std::int32_t kKeepAliveIntervalMs = 1000;

}  // namespace ravurevare::protocol
