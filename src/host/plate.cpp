// ravurevare::Plate: the records the session read at the open, and the commands that report
// whether the plate took them.

#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <string>

#include "common/text.h"
#include "host/host_errors.h"
#include "host/plate_channel.h"
#include "ravurevare/plate.hpp"

namespace ravurevare {

namespace {
// Takes the first three entries counted from the array's own lower bound, so a set based at 1
// reads the same as one based at 0; the set must hold at least three.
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
    // Vendor and product IDs are narrowed to 16 bits, the width of USB IDs.
    identity.vendorId = static_cast<std::uint16_t>(device.get_VID());
    identity.productId = static_cast<std::uint16_t>(device.get_PID());
    identity.typeIndex = device.get_DevType();
    identity.typeRelease = static_cast<std::uint16_t>(device.get_RID());
    return identity;
}

namespace {
// Builds the settings from the stored converter record, or from the defaults record when defaults
// is true; rateHz and threeDbHz are left at their defaults for a record that does not run.
ConverterSettings settingsOf(ZEL_HID_PlateDevice& device, bool defaults) {
    const auto stored = device.storedConverterRate(defaults);
    ConverterSettings settings;
    settings.inRange = stored.runnable;
    settings.turboMode = stored.turboMode;
    settings.decimation = stored.decimation;
    settings.excitationVolts = device.get_AD_VExcitation(defaults);
    // Only a runnable record is read through the rate getters, which repair any other.
    if (stored.runnable) {
        settings.rateHz = device.get_AD_Frequency(defaults);
        settings.threeDbHz = device.get_AD_3DBFrequency(defaults);
    }
    return settings;
}

// A date as the plate keeps it (days since 30 December 1899, 0: never set).
std::optional<std::chrono::sys_seconds> dateOf(double automationDate) {
    // Zero, NaN, infinity and magnitudes beyond three million days give no date, which keeps the
    // seconds count far inside 64 bits.
    if (automationDate == 0.0 || !std::isfinite(automationDate) || std::fabs(automationDate) > 3e6) return std::nullopt;
    using namespace std::chrono;
    constexpr double kSecondsPerDay = 86400.0;
    // For example 1.5 days is 129600 seconds after the epoch day, 31 December 1899 at noon; any
    // fraction of a second is rounded away.
    return sys_days(year(1899) / December / 30) + seconds(std::llround(automationDate * kSecondsPerDay));
}

std::array<std::int32_t, 4> fullZeroOf(const BoundedArray<std::int32_t>& set) {
    std::array<std::int32_t, 4> full{};
    // Copies up to four entries from the lower bound; a shorter set leaves the rest at 0.
    for (std::int32_t c = 0; c < 4 && set.lbound() + c <= set.ubound(); ++c)
        full[static_cast<std::size_t>(c)] = set[set.lbound() + c];
    return full;
}
}  // namespace

ConverterSettings Plate::settings() const { return settingsOf(*channel_->device(), false); }

StoredRecords Plate::storedRecords() const {
    ZEL_HID_PlateDevice& device = *channel_->device();
    StoredRecords records;
    const auto matrix = device.get_CalibMat();
    // Copies at most a 4 by 4 corner of the matrix, each dimension counted from its own lower
    // bound; cells beyond a smaller matrix are left as StoredRecords holds them.
    for (std::int32_t i = 0; i < 4 && matrix.lbound(1) + i <= matrix.ubound(1); ++i)
        for (std::int32_t j = 0; j < 4 && matrix.lbound(2) + j <= matrix.ubound(2); ++j)
            records.calibration[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] =
                matrix(matrix.lbound(1) + i, matrix.lbound(2) + j);
    records.zero = fullZeroOf(device.get_Zero(false));
    records.defaultZero = fullZeroOf(device.get_Zero(true));
    records.defaultSettings = settingsOf(device, true);
    records.lastCalibration = {dateOf(device.get_Date_LastCal()), text::toUtf8(device.get_Oper_LastCal())};
    records.lastInspection = {dateOf(device.get_Date_LastInsp()), text::toUtf8(device.get_Oper_LastInsp())};
    return records;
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
    // The reads run as one request to the plate; the text names the request when it fails.
    channel_->request("read its status", [&] {
        ZEL_HID_PlateDevice& device = *channel_->device();
        status.temperatureNow = device.get_Status_Temp_Act();
        status.temperatureMin = device.get_Status_Temp_Min();
        status.temperatureMax = device.get_Status_Temp_Max();
        status.timeOn = device.get_Status_TimeOn();
        status.uses = device.get_Status_NUses();
        status.analogPowerOn = device.get_AnalogPowerON(false);
        status.acquisitionOn = device.get_AcquisitionON();
        status.polled = device.get_DeviceIsPolled();
        status.converterAsleep = device.get_AD_Sleep();
        status.backgroundCalibration = device.get_AD_BackgroundCal();
    });
    return status;
}

namespace {
using StoredRate = ZEL_HID_PlateDevice::StoredConverterRate;

// Puts the converter record's rate back as it was stored.
void restoreRate(ZEL_HID_PlateDevice& device, const StoredRate& before) {
    // Only turbo mode and decimation are written back, with the values the record held before the
    // change.
    device.put_AD_TurboMode(false, before.turboMode);
    device.put_AD_Decimation(false, before.decimation);
}

// Runs `change` as a command on the converter record the plate holds. A record the open could
// not read is only the blank image of the open: it is read first, and while the plate does not
// give it the command fails with nothing written. A failed write puts the rate back as it was
// read.
void changeConverterRecord(host::PlateChannel& channel, const char* what,
                           const std::function<void(ZEL_HID_PlateDevice&, const StoredRate& before)>& change) {
    ZEL_HID_PlateDevice& device = *channel.device();
    std::optional<StoredRate> before;
    // The first lambda is the command, the second what runs when it fails.
    channel.command(
        what,
        [&] {
            if (!device.knowsConverterRecord(false))
                throw host::plateError(channel.number(),
                                       std::string("did not give its converter record: cannot ") + what);
            // Read inside the command, so the change and the undo both see the record as the plate
            // gives it now.
            before = device.storedConverterRate(false);
            change(device, *before);
        },
        [&] {
            // before is empty when the check above threw, and there is then nothing to put back.
            if (before) restoreRate(device, *before);
        });
}
}  // namespace

void Plate::setRate(double hz) {
    // isfinite turns away NaN and infinity, and the second test turns away zero and negative
    // rates, all before the plate is reached.
    if (!std::isfinite(hz) || hz <= 0) throw Error(ErrorCategory::Argument, "the rate must be a positive number of hertz");
    changeConverterRecord(*channel_, "set its rate", [&](ZEL_HID_PlateDevice& device, const StoredRate&) {
        // Narrowed to float, the type the device's rate setter takes.
        device.put_AD_Frequency(false, static_cast<float>(hz));
    });
}

void Plate::restoreSettings(const ConverterSettings& earlier) {
    const auto now = channel_->device()->storedConverterRate(false);
    // Nothing is written when the earlier record was not in range, or when turbo mode and
    // decimation already match what is stored, so an unchanged plate gets no command.
    if (!earlier.inRange || (now.turboMode == earlier.turboMode && now.decimation == earlier.decimation)) return;
    const auto restore = [&](ZEL_HID_PlateDevice& device, const StoredRate&) {
        device.put_AD_TurboMode(false, static_cast<std::int16_t>(earlier.turboMode));
        device.put_AD_Decimation(false, static_cast<std::int16_t>(earlier.decimation));
    };
    changeConverterRecord(*channel_, "restore its converter record", restore);
}

void Plate::repairSettings() {
    // A blank image (a record the open could not read) never runs: it is read first, below.
    if (channel_->device()->storedConverterRate(false).runnable) return;
    // The lambda tests again on the record read inside the command, which can differ from the
    // image checked above.
    const auto repair = [](ZEL_HID_PlateDevice& device, const StoredRate& before) {
        if (before.runnable) return;  // the plate's own record runs: nothing to repair
        // The values are discarded: the reads are made for what the getters do to a record that
        // does not run.
        device.get_AD_TurboMode(false);
        device.get_AD_Decimation(false);
    };
    changeConverterRecord(*channel_, "repair its converter record", repair);
}

void Plate::useZero(const ZeroSet& zero) { channel_->useZero(zero); }

void Plate::storeZero(const ZeroSet& zero) {
    ZEL_HID_PlateDevice& device = *channel_->device();
    // Taken before the command so the undo can write the earlier set back if the store fails.
    const auto before = device.get_Zero(false);
    channel_->command(
        "store its zero set",
        [&] {
            // A copy of the whole set: only the first three entries change, so a fourth keeps its
            // stored value.
            auto set = before;
            for (int c = 0; c < 3; ++c) set[set.lbound() + c] = zero[static_cast<std::size_t>(c)];
            device.put_Zero(false, set);
        },
        [&] { device.put_Zero(false, before); });
    // The channel takes the new set into use only once the command has returned.
    channel_->useZero(zero);
}

}  // namespace ravurevare
