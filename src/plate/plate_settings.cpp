// What the host sees of a plate's calibration and of its converter: the calibration matrix, the
// zero sets and the converter record (excitation, output data rate through turbo mode and
// decimation), plus the calibration requests. Every let updates the object's image first and
// writes the record only when a value really changed; the plate keeps the settings, the object
// only mirrors them.

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "common/component_error.h"
#include "plate/zel_hid_plate_device.h"

namespace ravurevare {

namespace {

constexpr std::int32_t kCalibrationElementError = kObjectErrorBase + 1580;
constexpr std::int32_t kZeroElementLetError = kObjectErrorBase + 1203;
constexpr std::int32_t kZeroElementGetError = kObjectErrorBase + 1204;

namespace command = protocol::command;

constexpr std::int32_t kLastIndex = 3;  // of the matrix rows and columns and of the zero channels

// Converter record bytes and their ranges.
using namespace protocol::converter_record;
constexpr double kFullScaleVolts = 5.0;
constexpr double kHighestExcitationCode = 255.0;
constexpr std::int16_t kLowestTurbo = 1;
constexpr std::int16_t kHighestTurbo = 16;
constexpr std::int16_t kLowestDecimation = 20;
constexpr std::int16_t kHighestDecimation = 8000;
constexpr float kLowestRateHz = 2.5f;
constexpr float kHighestRateHz = 1000.0f;
// The converter's modulator clock, and the conversions per decimation step.
constexpr float kModulatorHz = 10'000'000.0f;
constexpr float kConversionsPerStep = 512.0f;
constexpr double kThreeDBFactor = 0.262;

bool isIndex(std::int32_t value) { return value >= 0 && value <= kLastIndex; }

// The host's error texts end with the bad value, in parentheses and plain decimal.
ComponentError argumentError(std::int32_t number, std::string_view text, std::int32_t value) {
    return ComponentError(number, std::string(text) + " (" + std::to_string(value) + ").");
}

ComponentError matrixIndexError(std::string_view verb, std::string_view index, std::int32_t value) {
    return argumentError(kCalibrationElementError,
                         "The application tried to " + std::string(verb) + " an invalid device calibration element " +
                             std::string(index),
                         value);
}

void checkMatrixIndices(std::string_view verb, std::int32_t Row, std::int32_t Col) {
    if (!isIndex(Row)) throw matrixIndexError(verb, "row", Row);
    if (!isIndex(Col)) throw matrixIndexError(verb, "Column", Col);
}

// The array element at (first lower bound + row, second lower bound + col), or 0 beyond the
// array: a smaller matrix fills the rest with zeros. An array without bounds fails here.
float elementOrZero(const BoundedArray2D<float>& matrix, std::int32_t row, std::int32_t col) {
    const std::int64_t i = std::int64_t{matrix.lbound(1)} + row;
    const std::int64_t j = std::int64_t{matrix.lbound(2)} + col;
    if (i > matrix.ubound(1) || j > matrix.ubound(2)) return 0.0f;
    return matrix(static_cast<std::int32_t>(i), static_cast<std::int32_t>(j));
}

std::int32_t elementOrZero(const BoundedArray<std::int32_t>& values, std::int32_t offset) {
    const std::int64_t i = std::int64_t{values.lbound()} + offset;
    return i > values.ubound() ? 0 : values[static_cast<std::int32_t>(i)];
}

// Written out rather than left to the floating-point environment, whose rounding mode a host
// may have changed.
double roundHalfToEven(double value) {
    const double below = std::floor(value);
    const double fraction = value - below;
    if (fraction != 0.5) return std::round(value);
    return std::fmod(below, 2.0) == 0.0 ? below : below + 1.0;
}

// Volts to the excitation code, limited to the converter's 0 to 5 V (an infinite voltage too).
std::uint8_t excitationCode(float volts) {
    const double code = std::clamp(volts * kHighestExcitationCode / kFullScaleVolts, 0.0, kHighestExcitationCode);
    return static_cast<std::uint8_t>(roundHalfToEven(code));
}

// A turbo mode the converter cannot run becomes the fastest.
void putTurboMode(ByteArray& record, std::int16_t value) {
    const std::int16_t turbo = (value < kLowestTurbo || value > kHighestTurbo) ? kHighestTurbo : value;
    record[kTurboByte] = static_cast<std::uint8_t>(turbo);
}

// Any decimation is stored; reading repairs one the converter cannot run.
void putDecimation(ByteArray& record, std::int16_t value) {
    const auto bits = static_cast<std::uint16_t>(value);
    record[kDecimationLowByte] = static_cast<std::uint8_t>(bits & 0xFF);
    record[kDecimationHighByte] = static_cast<std::uint8_t>(bits >> 8);
}

struct ConverterRate {
    std::int16_t turbo;
    std::int16_t decimation;
};

// The highest turbo mode whose decimation is not above the converter's largest. Within 2.5 to
// 1000 Hz the decimation at turbo mode 16 is at least 311, and each halving of the turbo mode
// takes it from above 8000 to above 3999, so it never falls below 20 and the search never has to
// turn back up. The quotient is taken in double precision so that one just below a whole
// number is not rounded up to it.
ConverterRate converterRateFor(float rateHz) {
    std::int16_t turbo = kHighestTurbo;
    for (;;) {
        const double steps = std::trunc(double{turbo * kModulatorHz} / double{rateHz * kConversionsPerStep});
        const auto decimation = static_cast<std::int32_t>(steps) - 1;
        if (decimation <= kHighestDecimation || turbo == kLowestTurbo)
            return {turbo, static_cast<std::int16_t>(decimation)};
        turbo = static_cast<std::int16_t>(turbo / 2);
    }
}

}  // namespace

// --- Calibration matrix ---------------------------------------------------------------------

void ZEL_HID_PlateDevice::put_CalibMatElem(std::int32_t Row, std::int32_t Col, float value) {
    checkMatrixIndices("set", Row, Col);
    float& element = prv_fCalibMat(Row, Col);
    // NaN compares unordered: it counts as equal, so it never reaches the plate.
    if (!(value < element || value > element)) return;
    element = value;
    conversionChanged();
    CMD_SetCalibMatElem(static_cast<std::int16_t>(Row), static_cast<std::int16_t>(Col), value);
}

float ZEL_HID_PlateDevice::get_CalibMatElem(std::int32_t Row, std::int32_t Col) const {
    checkMatrixIndices("Get", Row, Col);
    return prv_fCalibMat(Row, Col);
}

// An array without bounds fails on its first element, before anything has changed.
void ZEL_HID_PlateDevice::put_CalibMat(const BoundedArray2D<float>& value) {
    for (std::int32_t row = 0; row <= kLastIndex; ++row)
        for (std::int32_t col = 0; col <= kLastIndex; ++col) put_CalibMatElem(row, col, elementOrZero(value, row, col));
}

BoundedArray2D<float> ZEL_HID_PlateDevice::get_CalibMat() const { return prv_fCalibMat; }

// --- Zero sets ------------------------------------------------------------------------------

void ZEL_HID_PlateDevice::put_ZeroElem(std::int32_t ch, bool Default, std::int32_t value) {
    if (!isIndex(ch))
        throw argumentError(kZeroElementLetError, "The application tried to set an invalid device zero element", ch);
    std::int32_t& element = zeroSet(Default)[ch];
    if (element == value) return;
    element = value;
    conversionChanged();
    writeZeroChannels(Default, ch, ch);
}

std::int32_t ZEL_HID_PlateDevice::get_ZeroElem(std::int32_t ch, bool Default) const {
    if (!isIndex(ch))
        throw argumentError(kZeroElementGetError, "The application tried to Get an invalid device zero element", ch);
    return zeroSet(Default)[ch];
}

void ZEL_HID_PlateDevice::put_Zero(bool Default, const BoundedArray<std::int32_t>& value) {
    // An array without bounds fails on its first element, before anything has changed.
    BoundedArray<std::int32_t>& set = zeroSet(Default);
    for (std::int32_t ch = 0; ch <= kLastIndex; ++ch) set[ch] = elementOrZero(value, ch);
    conversionChanged();
    // The whole set is written even when nothing changed, so the host can force the plate to
    // the object's image.
    writeZeroChannels(Default, 0, kLastIndex);
}

BoundedArray<std::int32_t> ZEL_HID_PlateDevice::get_Zero(bool Default) const { return zeroSet(Default); }

// Firmware that moves zero elements one by one gets the changed channels only; older firmware
// takes the whole set in one request.
void ZEL_HID_PlateDevice::writeZeroChannels(bool Default, std::int32_t firstCh, std::int32_t lastCh) {
    const BoundedArray<std::int32_t>& set = zeroSet(Default);
    if (!usesPerElementZero()) {
        CMD_SetZero(set, Default);
        return;
    }
    for (std::int32_t ch = firstCh; ch <= lastCh; ++ch) CMD_SetZeroElem(set[ch], ch, Default);
}

// --- Converter record -----------------------------------------------------------------------

bool ZEL_HID_PlateDevice::knowsConverterRecord(bool Default) {
    if (!adParamsRead(Default)) CMD_GetADParams(Default);
    return adParamsRead(Default);
}

// Every converter let changes the record through here. A record the open could not read is the
// blank image of the reset (0 V excitation, turbo mode and decimation 0), not the plate's: a let
// made on it would write that blank record, with only its own byte changed, over the plate's
// own. So it is read once more first, and while it cannot be, nothing changes: the failed read
// has reported itself (ReadTimeout or WriteTimeout, once). A closed plate keeps the lets in
// its image only, as always.
template <typename Change>
void ZEL_HID_PlateDevice::changeADParams(bool Default, Change change) {
    if (get_DeviceIsOpen() && !knowsConverterRecord(Default)) return;
    ByteArray record = adParams(Default);
    change(record);
    ByteArray& image = adParams(Default);
    if (image == record) return;
    image = record;
    conversionChanged();
    CMD_SetADParams(image, Default);
}

void ZEL_HID_PlateDevice::put_AD_VExcitation(bool Default, float value) {
    if (std::isnan(value)) return;  // no voltage at all: the record stays as it is
    changeADParams(Default, [&](ByteArray& record) { record[kExcitationByte] = excitationCode(value); });
}

float ZEL_HID_PlateDevice::get_AD_VExcitation(bool Default) const {
    return static_cast<float>(adParams(Default)[kExcitationByte] * kFullScaleVolts / kHighestExcitationCode);
}

// Turbo mode and decimation go to the plate in one record write: two writes would leave the
// plate at a rate nobody asked for when the second one failed.
void ZEL_HID_PlateDevice::put_AD_Frequency(bool Default, float value) {
    if (std::isnan(value)) return;  // no rate at all: the record stays as it is
    const ConverterRate rate = converterRateFor(std::clamp(value, kLowestRateHz, kHighestRateHz));
    changeADParams(Default, [&](ByteArray& record) {
        putDecimation(record, rate.decimation);
        putTurboMode(record, rate.turbo);
    });
}

// In single precision throughout, so that the rates of whole decimations come out exactly:
// 100 Hz reads back as 100, not as a neighbour of it.
float ZEL_HID_PlateDevice::get_AD_Frequency(bool Default) {
    const auto turbo = static_cast<float>(get_AD_TurboMode(Default));
    const float divisor = static_cast<float>(get_AD_Decimation(Default) + 1) * kConversionsPerStep;
    return turbo * kModulatorHz / divisor;
}

void ZEL_HID_PlateDevice::put_AD_3DBFrequency(bool Default, float value) {
    put_AD_Frequency(Default, static_cast<float>(value / kThreeDBFactor));
}

float ZEL_HID_PlateDevice::get_AD_3DBFrequency(bool Default) {
    return static_cast<float>(get_AD_Frequency(Default) * kThreeDBFactor);
}

void ZEL_HID_PlateDevice::put_AD_TurboMode(bool Default, std::int16_t value) {
    changeADParams(Default, [&](ByteArray& record) { putTurboMode(record, value); });
}

// A stored turbo mode the converter cannot run is repaired on the plate, not reported. A record
// that was never read from the plate (its replies were lost at the open) holds the blank image,
// not what the plate stores: it reads as repaired, but writing the repair would put the blank
// 0 V excitation and the slowest rate over the plate's own record, and every later open and run
// would take them from there.
std::int16_t ZEL_HID_PlateDevice::get_AD_TurboMode(bool Default) {
    const std::uint8_t turbo = adParams(Default)[kTurboByte];
    if (turbo >= kLowestTurbo && turbo <= kHighestTurbo) return turbo;
    if (!adParamsRead(Default)) return kLowestTurbo;
    put_AD_TurboMode(Default, kLowestTurbo);
    return adParams(Default)[kTurboByte];
}

void ZEL_HID_PlateDevice::put_AD_Decimation(bool Default, std::int16_t value) {
    changeADParams(Default, [&](ByteArray& record) { putDecimation(record, value); });
}

// A stored decimation the converter cannot run is repaired on the plate, not reported; a record
// never read is only read as repaired, as the turbo mode is.
std::int16_t ZEL_HID_PlateDevice::get_AD_Decimation(bool Default) {
    const std::int16_t decimation = storedConverterRate(Default).decimation;
    if (decimation >= kLowestDecimation && decimation <= kHighestDecimation) return decimation;
    if (!adParamsRead(Default)) return kHighestDecimation;
    put_AD_Decimation(Default, kHighestDecimation);
    return storedConverterRate(Default).decimation;
}

ZEL_HID_PlateDevice::StoredConverterRate ZEL_HID_PlateDevice::storedConverterRate(bool Default) const {
    const ByteArray& record = adParams(Default);
    const std::int16_t turbo = record[kTurboByte];
    const auto decimation = static_cast<std::int16_t>(record[kDecimationLowByte] | (record[kDecimationHighByte] << 8));
    const bool runnable = turbo >= kLowestTurbo && turbo <= kHighestTurbo && decimation >= kLowestDecimation &&
                          decimation <= kHighestDecimation;
    return {turbo, decimation, runnable};
}

void ZEL_HID_PlateDevice::put_AD_Oversampling(std::int32_t value) { prv_lOversampling = value; }

std::int32_t ZEL_HID_PlateDevice::get_AD_Oversampling() const { return prv_lOversampling; }

// --- Background calibration and calibration requests ----------------------------------------

void ZEL_HID_PlateDevice::put_AD_BackgroundCal(bool value) {
    if (value != prv_bBackgroundCal) CMD_SetBackgroundCal(value);
}

bool ZEL_HID_PlateDevice::get_AD_BackgroundCal() const { return prv_bBackgroundCal; }

// The state follows only a request the plate has taken.
void ZEL_HID_PlateDevice::CMD_SetBackgroundCal(bool CalON) {
    beginCommand(command::kSetBackgroundCalibration.code);
    prv_OutReport[2] = CalON ? 1 : 0;
    if (!writeCommand(command::kSetBackgroundCalibration.length)) return;
    prv_bBackgroundCal = CalON;
    env_.sys.Sleep(protocol::kCalibrationPauseMs);
}

void ZEL_HID_PlateDevice::CMD_CAL_Self() { sendCalibrationRequest(command::kCalibrateSelf); }

void ZEL_HID_PlateDevice::CMD_CAL_Offset() { sendCalibrationRequest(command::kCalibrateOffset); }

void ZEL_HID_PlateDevice::CMD_CAL_FullScale() { sendCalibrationRequest(command::kCalibrateFullScale); }

void ZEL_HID_PlateDevice::CMD_CAL_Pseudo() { sendCalibrationRequest(command::kCalibratePseudo); }

}  // namespace ravurevare
