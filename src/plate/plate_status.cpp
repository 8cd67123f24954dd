// The plate's housekeeping and its smaller instruments: the status record (temperatures, time
// on, number of uses and the state bits through which the object learns what the plate is
// doing), the service records (date and operator of the last calibration and inspection), the
// converter resolution that masks samples, and the encoder.

#include <algorithm>

#include "common/component_error.h"
#include "common/text.h"
#include "plate/report_fields.h"
#include "plate/zel_hid_plate_device.h"
#include "transport/dll_support_api.h"

namespace ravurevare {

namespace packing = DLL_Support_API;

using report_fields::fieldOf;
using report_fields::putField;

namespace {

namespace command = protocol::command;
namespace reply = protocol::reply;
namespace status = protocol::status;

// Service records: the selector of a read and the record code of a write.
constexpr std::uint8_t kCalibrationSelector = 0;
constexpr std::uint8_t kInspectionSelector = 1;
constexpr std::uint8_t kCalibrationWriteCode = 81;
constexpr std::uint8_t kInspectionWriteCode = 82;
// The plate keeps three UTF-16LE characters of an operator name.
constexpr std::int32_t kOperatorBytes = 6;
constexpr std::int32_t kDateBytes = 8;

// A status record younger than this (30 s, in days) is reused unless a fresh one is asked for.
constexpr double kStatusLifetimeDays = 1.0 / 2880.0;
// Full scale of the raw temperature, and the temperature it stands for.
constexpr float kRawTemperatureFullScale = 32752.0f;
constexpr float kTemperatureFullScale = 128.0f;
// The time-on counter counts 30-second units; each switch-on adds half a unit.
constexpr double kTimeOnUnit = 30.0;
constexpr double kTimeOnUnitsPerUse = 0.5;

constexpr std::uint32_t kEncoderPauseMs = 10;

constexpr std::int32_t kLowestResolution = 1;
constexpr std::int32_t kHighestResolution = 24;
constexpr std::int32_t kDefaultResolution = 20;

// The Reset argument travels as one byte; a value that does not fit fails as an automation
// conversion would, before anything is sent.
std::uint8_t resetByte(std::int16_t Reset) {
    if (Reset < 0 || Reset > 0xFF) throw errors::overflow();
    return static_cast<std::uint8_t>(Reset);
}

float temperatureOf(std::int16_t raw) {
    return static_cast<float>(raw) * kTemperatureFullScale / kRawTemperatureFullScale;
}

std::optional<ServiceRecord> recordOfSelector(std::uint8_t selector) {
    if (selector == kCalibrationSelector) return ServiceRecord::calibration;
    if (selector == kInspectionSelector) return ServiceRecord::inspection;
    return std::nullopt;
}

std::optional<ServiceRecord> recordOfWriteCode(std::uint8_t code) {
    if (code == kCalibrationWriteCode) return ServiceRecord::calibration;
    if (code == kInspectionWriteCode) return ServiceRecord::inspection;
    return std::nullopt;
}

std::uint8_t writeCodeOf(ServiceRecord record) {
    return record == ServiceRecord::calibration ? kCalibrationWriteCode : kInspectionWriteCode;
}

}  // namespace

// --- Status record --------------------------------------------------------------------------

void ZEL_HID_PlateDevice::CMD_GetStatus(bool ForceRead, std::int16_t Reset) {
    if (!get_DeviceIsOpen() || !hasStatusRecords()) return;
    // A reset request always reaches the plate.
    if (!ForceRead && Reset == 0 && statusIsFresh()) return;
    const std::uint8_t reset = resetByte(Reset);
    beginCommand(command::kGetStatus.code);
    prv_OutReport[2] = reset;
    if (!writeCommand(command::kGetStatus.length) || !awaitReply(reply::kStatus)) return;
    decodeStatus();
}

// A record from the future (the clock went back, as local time does in autumn) is stale.
bool ZEL_HID_PlateDevice::statusIsFresh() const {
    const double age = env_.sys.Now() - prv_dtStatusRead;
    return age >= 0.0 && age < kStatusLifetimeDays;
}

void ZEL_HID_PlateDevice::decodeStatus() {
    prv_dtStatusRead = env_.sys.Now();
    prv_iTempAct = packing::BytesToInteger(fieldOf(prv_InReport, status::kTemperatureNowByte, 2));
    // The extremes include the present temperature, whatever the plate reports.
    prv_iTempMax = std::max(packing::BytesToInteger(fieldOf(prv_InReport, status::kTemperatureHighestByte, 2)), prv_iTempAct);
    prv_iTempMin = std::min(packing::BytesToInteger(fieldOf(prv_InReport, status::kTemperatureLowestByte, 2)), prv_iTempAct);
    prv_lTimeOnCount = packing::BytesToLong(fieldOf(prv_InReport, status::kTimeOnByte, 4));
    prv_lNUses = packing::BytesToLong(fieldOf(prv_InReport, status::kUsesByte, 4));

    const std::uint8_t state = prv_InReport[status::kStateByte];
    prv_bDevicePolled = (state & status::kStatePolledClear) == 0;
    prv_bAnalogPowerON = (state & status::kStateAnalogPower) != 0;
    prv_bADSleep = (state & status::kStateAsleep) != 0;
    prv_bBackgroundCal = (state & status::kStateBackgroundCalibration) != 0;
    prv_bAcquisitionON = (state & status::kStateAcquiring) != 0;
}

bool ZEL_HID_PlateDevice::refreshStatus(bool ForceRead) {
    if (!hasStatusRecords()) return false;
    CMD_GetStatus(ForceRead, 0);
    return true;
}

float ZEL_HID_PlateDevice::get_Status_Temp_Max() { return refreshStatus(false) ? temperatureOf(prv_iTempMax) : 0.0f; }

// The present temperature is always read afresh.
float ZEL_HID_PlateDevice::get_Status_Temp_Act() { return refreshStatus(true) ? temperatureOf(prv_iTempAct) : 0.0f; }

float ZEL_HID_PlateDevice::get_Status_Temp_Min() { return refreshStatus(false) ? temperatureOf(prv_iTempMin) : 0.0f; }

double ZEL_HID_PlateDevice::get_Status_TimeOn() {
    if (!refreshStatus(false)) return 0.0;
    return (packing::UnsignedToDouble(prv_lTimeOnCount) + packing::UnsignedToDouble(prv_lNUses) * kTimeOnUnitsPerUse) *
           kTimeOnUnit;
}

double ZEL_HID_PlateDevice::get_Status_NUses() {
    return refreshStatus(false) ? packing::UnsignedToDouble(prv_lNUses) : 0.0;
}

// --- Service records ------------------------------------------------------------------------

ZEL_HID_PlateDevice::ServiceRecordImage ZEL_HID_PlateDevice::serviceRecordImage(ServiceRecord record) {
    if (record == ServiceRecord::calibration) return {prv_dtLastCal, prv_sOperLastCal};
    return {prv_dtLastInsp, prv_sOperLastInsp};
}

// Only an operator text that ends with the record's key may change the record; anything else
// changes nothing and, like the plate's own records, says nothing about why.
void ZEL_HID_PlateDevice::putServiceDate(ServiceRecord record, const std::optional<std::u16string>& sOperator,
                                         double value) {
    if (!env_.serviceRecordKeys) return;
    const std::u16string trimmed = text::trimSpaces(sOperator.value_or(std::u16string{}));
    const std::optional<std::u16string_view> operatorName =
        env_.serviceRecordKeys->operatorBeforeSuffix(record, trimmed);
    if (!operatorName) return;

    const ServiceRecordImage image = serviceRecordImage(record);
    const bool changed = value != image.date || *operatorName != image.operatorName;
    image.operatorName.assign(*operatorName);
    image.date = value;
    if (changed) CMD_SetDate(writeCodeOf(record));
}

void ZEL_HID_PlateDevice::put_Date_LastCal(const std::optional<std::u16string>& sOperator, double value) {
    putServiceDate(ServiceRecord::calibration, sOperator, value);
}

double ZEL_HID_PlateDevice::get_Date_LastCal(const std::optional<std::u16string>&) const { return prv_dtLastCal; }

std::u16string ZEL_HID_PlateDevice::get_Oper_LastCal() const { return prv_sOperLastCal; }

void ZEL_HID_PlateDevice::put_Date_LastInsp(const std::optional<std::u16string>& sOperator, double value) {
    putServiceDate(ServiceRecord::inspection, sOperator, value);
}

double ZEL_HID_PlateDevice::get_Date_LastInsp(const std::optional<std::u16string>&) const { return prv_dtLastInsp; }

std::u16string ZEL_HID_PlateDevice::get_Oper_LastInsp() const { return prv_sOperLastInsp; }

void ZEL_HID_PlateDevice::CMD_GetDate(std::uint8_t selector) {
    if (!hasStatusRecords()) return;
    beginCommand(command::kGetServiceDate.code);
    prv_OutReport[2] = selector;
    if (!writeCommand(command::kGetServiceDate.length) || !awaitReply(reply::kServiceDate)) return;

    const std::optional<ServiceRecord> record = recordOfSelector(prv_InReport[2]);
    if (!record) return;
    const ServiceRecordImage image = serviceRecordImage(*record);
    image.date = packing::BytesToDouble(fieldOf(prv_InReport, 3, kDateBytes));
    // The reply has room for five bytes of the name: the high byte of its third character is
    // taken as 0.
    ByteArray name = fieldOf(prv_InReport, 11, kOperatorBytes);
    name[kOperatorBytes - 1] = 0;
    image.operatorName = packing::BytesToString(name);
}

// The plate keeps three characters of the name; a shorter name goes out padded with zero bytes,
// so that nothing of an earlier name stays in the record.
void ZEL_HID_PlateDevice::CMD_SetDate(std::uint8_t code) {
    const std::optional<ServiceRecord> record = recordOfWriteCode(code);
    if (!hasStatusRecords() || !record) return;
    const ServiceRecordImage image = serviceRecordImage(*record);
    const std::u16string name = text::trimSpaces(image.operatorName);

    ByteArray date(0, kDateBytes - 1);
    packing::DoubleToBytes(date, image.date);
    ByteArray nameField(0, kOperatorBytes - 1);
    if (!name.empty()) {
        ByteArray nameBytes;
        packing::StringToBytes(nameBytes, name);
        putField(nameField, 0, nameBytes, kOperatorBytes);
    }
    beginCommand(command::kSetServiceDate.code);
    prv_OutReport[2] = code;
    putField(prv_OutReport, 3, date, kDateBytes);
    putField(prv_OutReport, 11, nameField);
    writeCommand(command::kSetServiceDate.length);
}

// --- Resolution -----------------------------------------------------------------------------

void ZEL_HID_PlateDevice::put_AD_Resolution(std::int32_t value) {
    const std::int32_t bits = (value < kLowestResolution || value > kHighestResolution) ? kDefaultResolution : value;
    prv_lADResolution = bits;
    const protocol::ResolutionMasks masks = protocol::resolutionMasks(bits);
    prv_MaskHigh = masks.high;
    prv_MaskMid = masks.mid;
    prv_MaskLow = masks.low;
}

std::int32_t ZEL_HID_PlateDevice::get_AD_Resolution() const { return prv_lADResolution; }

// --- Encoder --------------------------------------------------------------------------------

void ZEL_HID_PlateDevice::Acquire_Encoder() { CMD_GetEncoder(); }

// Every plate has an encoder, whatever its firmware.
void ZEL_HID_PlateDevice::CMD_GetEncoder() {
    beginCommand(command::kGetEncoder.code);
    if (!writeCommand(command::kGetEncoder.length) || !awaitReply(reply::kEncoder)) return;
    // Two bytes read as a 32-bit value: the count is unsigned, 0 to 65535.
    const std::int32_t count = packing::BytesToLong(fieldOf(prv_InReport, 2, 2));
    raise(&PlateDeviceEvents::EncoderIn, count);
}

void ZEL_HID_PlateDevice::CMD_SetEncoder(std::int16_t Reset) {
    if (!get_DeviceIsOpen() || !hasStatusRecords()) return;
    const std::uint8_t reset = resetByte(Reset);
    beginCommand(command::kSetEncoder.code);
    prv_OutReport[2] = reset;
    if (writeCommand(command::kSetEncoder.length)) env_.sys.Sleep(kEncoderPauseMs);
}

}  // namespace ravurevare
