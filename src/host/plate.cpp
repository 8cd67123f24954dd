// ravurevare::Plate: the records the session read at the open, and the commands that report
// whether the plate took them.

#include <cmath>

#include "common/text.h"
#include "host/host_errors.h"
#include "host/plate_channel.h"
#include "ravurevare/plate.hpp"

namespace ravurevare {

namespace {
ZeroSet zeroSetOf(const BoundedArray<std::int32_t>& set) {
    return {set[set.lbound()], set[set.lbound() + 1], set[set.lbound() + 2]};
}
}  // namespace

Plate::Plate(std::unique_ptr<host::PlateChannel> channel) : channel_(std::move(channel)) {}

Plate::~Plate() = default;

int Plate::number() const { return channel_->number(); }

PlateIdentity Plate::identity() const {
    const ZEL_HID_PlateDevice& device = *channel_->device();
    PlateIdentity identity;
    identity.number = number();
    identity.serialNumber = channel_->serialNumber();
    identity.path = text::toUtf8(device.get_DevicePathName());
    identity.firmwareMajor = device.get_FirmwareVersionMajor();
    identity.firmwareMinor = device.get_FirmwareVersionMinor();
    identity.vendorId = static_cast<std::uint16_t>(device.get_VID());
    identity.productId = static_cast<std::uint16_t>(device.get_PID());
    return identity;
}

ConverterSettings Plate::settings() const {
    ZEL_HID_PlateDevice& device = *channel_->device();
    const auto stored = device.storedConverterRate(false);
    ConverterSettings settings;
    settings.inRange = stored.runnable;
    settings.turboMode = stored.turboMode;
    settings.decimation = stored.decimation;
    settings.excitationVolts = device.get_AD_VExcitation(false);
    // Only a runnable record is read through the rate getters, which repair any other.
    if (stored.runnable) {
        settings.rateHz = device.get_AD_Frequency(false);
        settings.threeDbHz = device.get_AD_3DBFrequency(false);
    }
    return settings;
}

CalibrationMatrix Plate::calibration() const {
    const auto matrix = channel_->device()->get_CalibMat();
    CalibrationMatrix result{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            result[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = matrix(i, j);
    return result;
}

ZeroSet Plate::storedZero() const { return zeroSetOf(channel_->device()->get_Zero(false)); }

ZeroSet Plate::zero() const { return channel_->zero(); }

Latency Plate::latency() const {
    const LatencyFigures figures = channel_->device()->latencyFigures();
    return {figures.reports, figures.passes, figures.mostPerPass, figures.p50Micros, figures.p99Micros, figures.maxMicros};
}

bool Plate::present() const { return channel_->present(); }

PlateStatus Plate::status() {
    PlateStatus status;
    channel_->request("read its status", [&] {
        ZEL_HID_PlateDevice& device = *channel_->device();
        status.temperatureNow = device.get_Status_Temp_Act();
        status.temperatureMin = device.get_Status_Temp_Min();
        status.temperatureMax = device.get_Status_Temp_Max();
        status.timeOn = device.get_Status_TimeOn();
        status.uses = device.get_Status_NUses();
        status.analogPowerOn = device.get_AnalogPowerON(false);
        status.acquisitionOn = device.get_AcquisitionON();
    });
    return status;
}

namespace {
// Puts the converter record's rate back as it was stored.
void restoreRate(ZEL_HID_PlateDevice& device, const ZEL_HID_PlateDevice::StoredConverterRate& before) {
    device.put_AD_TurboMode(false, before.turboMode);
    device.put_AD_Decimation(false, before.decimation);
}
}  // namespace

void Plate::setRate(double hz) {
    if (!std::isfinite(hz) || hz <= 0) throw Error(ErrorCategory::Argument, "the rate must be a positive number of hertz");
    ZEL_HID_PlateDevice& device = *channel_->device();
    const auto before = device.storedConverterRate(false);
    channel_->command(
        "set its rate", [&] { device.put_AD_Frequency(false, static_cast<float>(hz)); },
        [&] { restoreRate(device, before); });
}

void Plate::repairSettings() {
    ZEL_HID_PlateDevice& device = *channel_->device();
    const auto before = device.storedConverterRate(false);
    if (before.runnable) return;
    channel_->command(
        "repair its converter record",
        [&] {
            device.get_AD_TurboMode(false);
            device.get_AD_Decimation(false);
        },
        [&] { restoreRate(device, before); });
}

void Plate::useZero(const ZeroSet& zero) { channel_->useZero(zero); }

void Plate::storeZero(const ZeroSet& zero) {
    ZEL_HID_PlateDevice& device = *channel_->device();
    const auto before = device.get_Zero(false);
    channel_->command(
        "store its zero set",
        [&] {
            auto set = before;
            for (int c = 0; c < 3; ++c) set[set.lbound() + c] = zero[static_cast<std::size_t>(c)];
            device.put_Zero(false, set);
        },
        [&] { device.put_Zero(false, before); });
    channel_->useZero(zero);
}

}  // namespace ravurevare
