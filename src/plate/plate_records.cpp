// The records a plate keeps in its own memory: firmware version, serial number, calibration
// matrix, the current and default zero sets and the current and default converter records.
// Reads fill the object's images during initialisation; writes send an image back after a
// property let has changed it. No write is read back or retried.

#include <algorithm>
#include <cmath>
#include <functional>

#include "common/text.h"
#include "plate/report_fields.h"
#include "plate/zel_hid_plate_device.h"
#include "transport/dll_support_api.h"

namespace ravurevare {

namespace packing = DLL_Support_API;

using report_fields::fieldOf;
using report_fields::putField;

namespace {

constexpr protocol::Command kReadFirmwareVersion = protocol::command::kGetFirmwareVersion;
constexpr protocol::Command kReadSerialNumber = protocol::command::kGetSerialNumber;
constexpr protocol::Command kReadCalibrationElement = protocol::command::kGetCalibrationElement;
constexpr protocol::Command kReadZeroSet = protocol::command::kGetZeroSet;
constexpr protocol::Command kReadZeroElement = protocol::command::kGetZeroElement;
constexpr protocol::Command kReadConverterRecord = protocol::command::kGetConverterRecord;
constexpr protocol::Command kWriteSerialNumber = protocol::command::kSetSerialNumber;
constexpr protocol::Command kWriteCalibrationElement = protocol::command::kSetCalibrationElement;
constexpr protocol::Command kWriteZeroElement = protocol::command::kSetZeroElement;
constexpr protocol::Command kWriteZeroSet = protocol::command::kSetZeroSet;
constexpr protocol::Command kWriteConverterRecord = protocol::command::kSetConverterRecord;

constexpr std::uint8_t kFirmwareVersionReply = protocol::reply::kFirmwareVersion;
constexpr std::uint8_t kSerialNumberReply = protocol::reply::kSerialNumber;
constexpr std::uint8_t kCalibrationElementReply = protocol::reply::kCalibrationElement;
constexpr std::uint8_t kZeroReply = protocol::reply::kZero;
constexpr std::uint8_t kConverterRecordReply = protocol::reply::kConverterRecord;

constexpr std::int32_t kFirstPerElementZeroMajor = 2;
constexpr std::int32_t kMatrixSide = 4;
constexpr std::int32_t kZeroChannels = 4;
constexpr std::int32_t kConverterRecordBytes = protocol::converter_record::kBytes;
constexpr std::int32_t kValueBytes = 4;
// The packed zero set carries the low three bytes of each element.
constexpr std::int32_t kPackedZeroBytes = 3;
// The plate stores 15 bytes of UTF-16LE text and returns the first 14 (seven characters).
constexpr std::int32_t kSerialStorageBytes = 15;
constexpr std::int32_t kSerialReplyBytes = 14;
// Erased memory reads 0xFF: one such byte marks a serial number that was never written.
constexpr std::uint8_t kErasedByte = 0xFF;
// A plate that takes no request at all is known by this serial number, and is not taken in.
constexpr char16_t kNotRespondingSerial[] = u"TIMEOUT OCCURRED";

std::uint8_t setFlag(bool Default) { return Default ? 1 : 0; }

// The set-flag byte of a set-flagged reply: the data belong to the set the plate names.
bool namesDefaultSet(const ByteArray& reply) { return reply[2] != 0; }

std::uint8_t elementIndex(std::int32_t Row, std::int32_t Col) {
    return static_cast<std::uint8_t>(Row * kMatrixSide + Col);
}

// The `width` low-order bytes of the value, least significant first.
ByteArray packLong(std::int32_t value, std::int32_t width) {
    ByteArray bytes(0, width - 1);
    packing::LongToBytes(bytes, value);
    return bytes;
}

ByteArray packSingle(float value) {
    ByteArray bytes(0, kValueBytes - 1);
    packing::SingleToBytes(bytes, value);
    return bytes;
}

// The element `offset` places after the array's lower bound, or 0 when the array is shorter.
std::int32_t elementOrZero(const BoundedArray<std::int32_t>& values, std::int32_t offset) {
    if (offset >= values.count()) return 0;
    return values[values.lbound() + offset];
}

bool isBlankSerial(const ByteArray& stored) {
    return std::ranges::find(stored.elements(), kErasedByte) != stored.elements().end();
}

// The record a serial number is stored as: the first 15 bytes of its UTF-16LE form, zero
// padded. Empty text gives fifteen zero bytes, which clears the plate's serial number.
ByteArray serialStorage(const std::u16string& text) {
    ByteArray storage(0, kSerialStorageBytes - 1);
    if (text.empty()) return storage;
    ByteArray encoded;
    packing::StringToBytes(encoded, text);
    std::int32_t sourceStart = 0;
    std::int32_t destinationStart = 0;
    std::int32_t count = kSerialStorageBytes;
    packing::CopyBytes(encoded, sourceStart, storage, destinationStart, count, true);
    return storage;
}

// Plates store rows 1 and 2 in one of two sign conventions; elements (1, 0) and (1, 1) both
// negative mark the other one. Turning the image to the usual convention lets every plate's
// forces come out with the same orientation. The plate's own record stays as it is.
void normaliseSigns(BoundedArray2D<float>& matrix) {
    if (!(matrix(1, 0) < 0.0f && matrix(1, 1) < 0.0f)) return;
    for (std::int32_t row = 1; row <= 2; ++row)
        for (std::int32_t col = 0; col <= 2; ++col) matrix(row, col) = -matrix(row, col);
}

}  // namespace

// --- Reads ------------------------------------------------------------------------------------

void ZEL_HID_PlateDevice::CMD_GetFirmwareVersion() {
    if (!get_DeviceIsOpen()) return;
    beginCommand(kReadFirmwareVersion.code);
    if (!writeCommand(kReadFirmwareVersion.length) || !awaitReply(kFirmwareVersionReply)) return;
    prv_FirmwareVersion[0] = prv_InReport[2];
    prv_FirmwareVersion[1] = prv_InReport[3];
    prv_bFirmwareRead = true;
}

void ZEL_HID_PlateDevice::CMD_GetSerialNumber() {
    if (!get_DeviceIsOpen()) return;
    beginCommand(kReadSerialNumber.code);
    if (!writeCommand(kReadSerialNumber.length)) {
        prv_sSerialNumber = kNotRespondingSerial;
        return;
    }
    if (!awaitReply(kSerialNumberReply)) return;
    const ByteArray stored = fieldOf(prv_InReport, 2, kSerialReplyBytes);
    prv_sSerialNumber = isBlankSerial(stored) ? std::u16string() : packing::BytesToString(stored);
    prv_bSerialRead = true;
}

void ZEL_HID_PlateDevice::CMD_GetCalibMat() {
    if (!get_DeviceIsOpen()) return;
    for (std::int32_t row = 0; row < kMatrixSide; ++row) {
        for (std::int32_t col = 0; col < kMatrixSide; ++col) {
            CMD_GetCalibMatElem(row, col);
            // An element the plate holds as NaN would poison every force; it counts as 0.
            float& element = prv_fCalibMat(row, col);
            if (std::isnan(element)) element = 0.0f;
        }
    }
    normaliseSigns(prv_fCalibMat);
    conversionChanged();
}

void ZEL_HID_PlateDevice::CMD_GetCalibMatElem(std::int32_t Row, std::int32_t Col) {
    if (!get_DeviceIsOpen()) return;
    const std::uint8_t index = elementIndex(Row, Col);
    beginCommand(kReadCalibrationElement.code);
    prv_OutReport[2] = index;
    if (!writeCommand(kReadCalibrationElement.length) || !awaitReply(kCalibrationElementReply)) return;
    if (prv_InReport[2] != index) return;  // the plate answered for another element
    prv_fCalibMat(Row, Col) = packing::BytesToSingle(fieldOf(prv_InReport, 3, kValueBytes));
    conversionChanged();
    prv_bCalibElemRead[index] = true;
    prv_bCalibMatRead = std::ranges::all_of(prv_bCalibElemRead, std::identity{});
}

bool ZEL_HID_PlateDevice::usesPerElementZero() const {
    return get_FirmwareVersionMajor() >= kFirstPerElementZeroMajor;
}

void ZEL_HID_PlateDevice::CMD_GetZero(bool Default) {
    if (!get_DeviceIsOpen()) return;
    if (!usesPerElementZero()) {
        readPackedZeroSet(Default);
        return;
    }
    bool allStored = true;
    for (std::int32_t ch = 0; ch < kZeroChannels; ++ch) {
        // Every channel is asked for, whatever the earlier ones gave.
        allStored = CMD_GetZeroElem(ch, Default) && allStored;
    }
    zeroReadFlag(Default) = allStored;
}

void ZEL_HID_PlateDevice::readPackedZeroSet(bool Default) {
    beginCommand(kReadZeroSet.code);
    prv_OutReport[2] = setFlag(Default);
    if (!writeCommand(kReadZeroSet.length) || !awaitReply(kZeroReply)) return;
    const bool replyDefault = namesDefaultSet(prv_InReport);
    BoundedArray<std::int32_t>& set = zeroSet(replyDefault);
    for (std::int32_t ch = 0; ch < kZeroChannels; ++ch) {
        // Three bytes unpack with a zero top byte: 0xFFFFFF is 16777215, not -1.
        set[ch] = packing::BytesToLong(fieldOf(prv_InReport, 3 + kPackedZeroBytes * ch, kPackedZeroBytes));
    }
    conversionChanged();
    zeroReadFlag(replyDefault) = true;
}

bool ZEL_HID_PlateDevice::CMD_GetZeroElem(std::int32_t ch, bool Default) {
    if (!get_DeviceIsOpen()) return false;
    beginCommand(kReadZeroElement.code);
    prv_OutReport[2] = setFlag(Default);
    prv_OutReport[3] = static_cast<std::uint8_t>(ch);
    if (!writeCommand(kReadZeroElement.length) || !awaitReply(kZeroReply)) return false;
    if (prv_InReport[3] != ch) return false;  // the plate answered for another channel
    zeroSet(namesDefaultSet(prv_InReport))[ch] = packing::BytesToLong(fieldOf(prv_InReport, 4, kValueBytes));
    conversionChanged();
    return true;
}

void ZEL_HID_PlateDevice::CMD_GetADParams(bool Default) {
    if (!get_DeviceIsOpen()) return;
    beginCommand(kReadConverterRecord.code);
    prv_OutReport[2] = setFlag(Default);
    if (!writeCommand(kReadConverterRecord.length) || !awaitReply(kConverterRecordReply)) return;
    const bool replyDefault = namesDefaultSet(prv_InReport);
    ByteArray& record = adParams(replyDefault);
    for (std::int32_t i = 0; i < kConverterRecordBytes; ++i) record[i] = prv_InReport[3 + i];
    conversionChanged();
    (replyDefault ? prv_bADParamsDefaultRead : prv_bADParamsRead) = true;
}

// --- Writes -----------------------------------------------------------------------------------

void ZEL_HID_PlateDevice::CMD_SetSerialNumber(const std::u16string& value) {
    if (!get_DeviceIsOpen()) return;
    const ByteArray storage = serialStorage(text::trimSpaces(value));
    // The cache holds what the plate will give back, whether or not the write gets through.
    prv_sSerialNumber = packing::BytesToString(fieldOf(storage, 0, kSerialReplyBytes));
    beginCommand(kWriteSerialNumber.code);
    putField(prv_OutReport, 2, storage);
    writeCommand(kWriteSerialNumber.length);
}

void ZEL_HID_PlateDevice::CMD_SetCalibMatElem(std::int16_t Row, std::int16_t Col, float value) {
    if (!get_DeviceIsOpen()) return;
    beginCommand(kWriteCalibrationElement.code);
    prv_OutReport[2] = elementIndex(Row, Col);
    putField(prv_OutReport, 3, packSingle(value));
    writeCommand(kWriteCalibrationElement.length);
}

void ZEL_HID_PlateDevice::CMD_SetZeroElem(std::int32_t value, std::int32_t ch, bool Default) {
    if (!get_DeviceIsOpen()) return;
    beginCommand(kWriteZeroElement.code);
    prv_OutReport[2] = setFlag(Default);
    prv_OutReport[3] = static_cast<std::uint8_t>(ch);
    putField(prv_OutReport, 4, packLong(value, kValueBytes));
    writeCommand(kWriteZeroElement.length);
}

void ZEL_HID_PlateDevice::CMD_SetZero(const BoundedArray<std::int32_t>& values, bool Default) {
    if (!get_DeviceIsOpen()) return;
    beginCommand(kWriteZeroSet.code);
    prv_OutReport[2] = setFlag(Default);
    for (std::int32_t ch = 0; ch < kZeroChannels; ++ch) {
        // The top byte is dropped: a negative element comes back as a large positive one.
        putField(prv_OutReport, 3 + kPackedZeroBytes * ch, packLong(elementOrZero(values, ch), kPackedZeroBytes));
    }
    writeCommand(kWriteZeroSet.length);
}

void ZEL_HID_PlateDevice::CMD_SetADParams(const ByteArray& record, bool Default) {
    if (!get_DeviceIsOpen()) return;
    beginCommand(kWriteConverterRecord.code);
    prv_OutReport[2] = setFlag(Default);
    for (std::int32_t i = 0; i < kConverterRecordBytes; ++i) prv_OutReport[3 + i] = record[i];
    // The converter's calibration holds only for the settings it was made with.
    if (writeCommand(kWriteConverterRecord.length)) CMD_CAL_Self();
}

}  // namespace ravurevare
