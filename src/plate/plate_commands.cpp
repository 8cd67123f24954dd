// The command channel of a plate: every command is one 17-byte output report, some followed by
// one awaited reply; a plate that stops answering is reported once per run of failures, never
// once per command.

#include <algorithm>

#include "plate/zel_hid_plate_device.h"
#include "transport/hid_usb_functions.h"

namespace ravurevare {

namespace {
using protocol::kCommandTimeoutMs;
namespace command = protocol::command;
namespace reply = protocol::reply;

// Power-on: the bridge settles before the excitation ramps up to its set value in ten steps.
constexpr std::uint32_t kPowerOnSettleMs = 480;
constexpr int kRampSteps = 10;
constexpr std::uint32_t kRampStepMs = 250 / kRampSteps;

constexpr std::int32_t kEEPROMBytesPerReply = 13;
constexpr std::int32_t kEEPROMBytesPerWrite = 12;
constexpr std::int64_t kHighestAddress = 0xFFFF;
// Times one address is asked for again while the plate answers with earlier chunks.
constexpr int kStaleChunkRetries = 3;

std::uint8_t flagByte(bool value) { return value ? 1 : 0; }
}  // namespace

void ZEL_HID_PlateDevice::beginCommand(std::uint8_t code) {
    prv_OutReport[0] = 0;
    prv_OutReport[1] = code;
}

void ZEL_HID_PlateDevice::raiseWriteTimeout() {
    if (prv_bWriteTimeoutRaised) return;
    prv_bWriteTimeoutRaised = true;
    raise(&PlateDeviceEvents::WriteTimeout);
}

void ZEL_HID_PlateDevice::raiseReadTimeout() {
    if (prv_bReadTimeoutRaised) return;
    prv_bReadTimeoutRaised = true;
    raise(&PlateDeviceEvents::ReadTimeout);
}

bool ZEL_HID_PlateDevice::writeCommand(std::int32_t length) {
    if (!get_DeviceIsOpen()) return false;
    if (!HID_USB_Functions::WriteReport(env_.sys, prv_hDeviceIO, prv_OutReport, length, prv_hReportEvent,
                                        kCommandTimeoutMs)) {
        raiseWriteTimeout();
        return false;
    }
    prv_bWriteTimeoutRaised = false;
    return true;
}

bool ZEL_HID_PlateDevice::awaitReply(std::uint8_t replyCode) {
    if (!WaitForReply(replyCode, prv_InReport)) {
        raiseReadTimeout();
        return false;
    }
    prv_bReadTimeoutRaised = false;
    return true;
}

bool ZEL_HID_PlateDevice::WaitForReply(std::uint8_t code, ByteArray& buffer) {
    const bool polled = get_DeviceIsPolled();
    // One deadline for the whole wait: during a run the data frames never let the plate fall
    // silent, so a lost reply would otherwise hold the host's thread for ever.
    const std::uint32_t requested = env_.sys.timeGetTime();
    PlateReportReader::Report report;
    for (;;) {
        const std::uint32_t waited = env_.sys.timeGetTime() - requested;
        if (waited >= kCommandTimeoutMs) return false;
        if (polled) CMD_PollRequest();
        if (!reader_.read(report, kCommandTimeoutMs - waited)) return false;
        // A reply that lost bytes on the way is no reply: its zeros are not the plate's values,
        // and a record taken from them would be written back over the plate's own (the power-on
        // ramp and the converter getters write the record they hold).
        if (report[1] == code && !reader_.lastReportShort()) {
            std::copy(report.begin(), report.end(), buffer.elements().begin());
            return true;
        }
        // A data frame of a running acquisition or of a requested sample belongs to the frame
        // processing, which takes it before the next frame it reads itself.
        const bool streaming = prv_bAcquisitionON || singleFramePending_;
        if (report[1] == PlateReportReader::kDataFrame && streaming) reader_.keep(report);
    }
}

bool ZEL_HID_PlateDevice::CMD_SetPolled(bool value) {
    beginCommand(command::kSetPolled.code);
    prv_OutReport[2] = flagByte(value);
    if (!writeCommand(command::kSetPolled.length)) return false;
    prv_bDevicePolled = value;
    return true;
}

void ZEL_HID_PlateDevice::CMD_ADSleep(bool value) {
    beginCommand(command::kConverterSleep.code);
    prv_OutReport[2] = flagByte(value);
    if (writeCommand(command::kConverterSleep.length)) prv_bADSleep = value;
}

void ZEL_HID_PlateDevice::CMD_AnalogPower(bool value) {
    if (!writeAnalogPower(value)) return;
    ZEL_HID_PlateDevice* const self = this;
    rampExcitation({&self, 1});
    finishAnalogPower();
}

bool ZEL_HID_PlateDevice::writeAnalogPower(bool value) {
    if (!get_DeviceIsOpen()) return false;
    // The bridge is switched on without excitation, which then ramps up to the kept value. Only
    // a record read from the plate has a value to keep: one the open could not read is left to
    // the plate, which switches on with its own excitation.
    const bool ramps = value && adParamsRead(false);
    float keptExcitation = 0.0f;
    if (ramps) {
        keptExcitation = get_AD_VExcitation(false);
        put_AD_VExcitation(false, 0.0f);
    }

    beginCommand(command::kAnalogPower.code);
    prv_OutReport[2] = flagByte(value);
    if (!HID_USB_Functions::WriteReport(env_.sys, prv_hDeviceIO, prv_OutReport, command::kAnalogPower.length,
                                        prv_hReportEvent,
                                        kCommandTimeoutMs)) {
        prv_objKeepAliveTimer->setInterval(protocol::kKeepAliveIntervalMs);
        prv_objKeepAliveTimer->setEnabled(false);
        raiseWriteTimeout();
        // The record must not keep the 0 V of the ramp's start: every later power-on and the
        // next open would read it back as the plate's excitation.
        if (ramps) put_AD_VExcitation(false, keptExcitation);
        return false;
    }
    prv_bWriteTimeoutRaised = false;
    prv_bAnalogPowerON = value;
    if (ramps)
        excitationRamp_ = ExcitationRamp{keptExcitation, env_.sys.timeGetTime() + kPowerOnSettleMs + kRampStepMs};
    return true;
}

void ZEL_HID_PlateDevice::rampExcitation(std::span<ZEL_HID_PlateDevice* const> plates) {
    // Step by step over all plates: each plate waits its settling time and each of its steps as
    // it would alone, and the plates' waits overlap.
    for (int step = 1; step <= kRampSteps; ++step) {
        for (ZEL_HID_PlateDevice* plate : plates) {
            if (!plate->excitationRamp_) continue;
            ExcitationRamp& ramp = *plate->excitationRamp_;
            platform::SystemCalls& sys = plate->env_.sys;
            const auto wait = static_cast<std::int32_t>(ramp.nextStepMs - sys.timeGetTime());
            if (wait > 0) sys.Sleep(static_cast<std::uint32_t>(wait));
            plate->put_AD_VExcitation(false, static_cast<float>(step / static_cast<double>(kRampSteps) * ramp.target));
            ramp.nextStepMs = sys.timeGetTime() + kRampStepMs;
        }
    }
}

void ZEL_HID_PlateDevice::finishAnalogPower() {
    endPowerCommand();
    startKeepAlive();
}

void ZEL_HID_PlateDevice::endPowerCommand() {
    excitationRamp_.reset();
    CMD_GetStatus(true, 0);
}

void ZEL_HID_PlateDevice::startKeepAlive() {
    prv_objKeepAliveTimer->setInterval(protocol::kKeepAliveIntervalMs);
    prv_objKeepAliveTimer->setEnabled(prv_bAnalogPowerON);
}

void ZEL_HID_PlateDevice::CMD_PollRequest() {
    beginCommand(command::kPollRequest.code);
    writeCommand(command::kPollRequest.length);
}

void ZEL_HID_PlateDevice::sendCalibrationRequest(const protocol::Command& request) {
    beginCommand(request.code);
    if (writeCommand(request.length)) env_.sys.Sleep(protocol::kCalibrationPauseMs);
}

void ZEL_HID_PlateDevice::CMD_ADSync() {
    beginCommand(command::kConverterSync.code);
    writeCommand(command::kConverterSync.length);
}

std::int32_t ZEL_HID_PlateDevice::CMD_GetUSBFrame() {
    if (!get_DeviceIsOpen() || prv_bAcquisitionON) return 0;
    beginCommand(command::kGetUsbFrame.code);
    if (!writeCommand(command::kGetUsbFrame.length) || !awaitReply(reply::kUsbFrame)) return 0;
    return prv_InReport[2] | (prv_InReport[3] << 8);
}

void ZEL_HID_PlateDevice::CMD_EEPROMRead(std::int32_t Address, std::int16_t BytesToRead, ByteArray& EEPROMData) {
    if (!get_DeviceIsOpen()) return;
    if (BytesToRead < 1) {
        // Nothing to read: the result is an array without elements and nothing is sent.
        EEPROMData.erase();
        return;
    }
    EEPROMData.redim(0, BytesToRead - 1);
    const std::int64_t end = std::int64_t{Address} + BytesToRead;
    std::int64_t address = Address;
    int staleChunks = 0;
    while (address < end) {
        if (address < 0 || address > kHighestAddress) return;
        beginCommand(command::kEepromRead.code);
        prv_OutReport[2] = static_cast<std::uint8_t>(address & 0xFF);
        prv_OutReport[3] = static_cast<std::uint8_t>(address >> 8);
        if (!writeCommand(command::kEepromRead.length) || !awaitReply(reply::kEepromChunk)) return;

        // The chunk starts where the plate says it does, which may differ from the request.
        const std::int64_t chunkStart = prv_InReport[2] | (prv_InReport[3] << 8);
        for (std::int32_t j = 0; j < kEEPROMBytesPerReply; ++j) {
            const std::int64_t k = chunkStart - Address + j;
            if (k >= 0 && k < BytesToRead) EEPROMData[static_cast<std::int32_t>(k)] = prv_InReport[4 + j];
        }
        // A chunk that ends before the address asked for is the late reply of an earlier read:
        // asking again lets the plate's answers catch up. A plate that never moves on has failed
        // the read, which the caller must be able to tell from memory that holds zeros.
        if (chunkStart + kEEPROMBytesPerReply <= address) {
            if (++staleChunks > kStaleChunkRetries) {
                raiseReadTimeout();
                return;
            }
            continue;
        }
        staleChunks = 0;
        address = chunkStart + kEEPROMBytesPerReply;
    }
}

void ZEL_HID_PlateDevice::CMD_EEPROMWrite(std::int32_t Address, ByteArray& EEPROMData) {
    if (!get_DeviceIsOpen() || !EEPROMData.isDimensioned()) return;
    // Indices in 64 bits: an array that ends at the top of the 32-bit range must not wrap.
    const std::int64_t last = EEPROMData.ubound();
    std::int64_t address = Address;
    for (std::int64_t i = EEPROMData.lbound(); i <= last;) {
        if (address < 0 || address > kHighestAddress) return;
        const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(kEEPROMBytesPerWrite, last - i + 1));
        beginCommand(command::kEepromWrite.code);
        prv_OutReport[2] = static_cast<std::uint8_t>(address & 0xFF);
        prv_OutReport[3] = static_cast<std::uint8_t>(address >> 8);
        prv_OutReport[4] = static_cast<std::uint8_t>(n);
        for (std::int32_t j = 0; j < kEEPROMBytesPerWrite; ++j)
            prv_OutReport[5 + j] = j < n ? EEPROMData[static_cast<std::int32_t>(i + j)] : 0;
        if (!writeCommand(command::kEepromWrite.length)) return;
        i += n;
        address += n;
    }
}

}  // namespace ravurevare
