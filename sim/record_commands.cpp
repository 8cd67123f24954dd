/*
 * Builds the plate's replies to record reads and applies record writes, all straight on the EEPROM
 * image that raw chunk commands also touch. Each reply starts from inputReport, so unused payload
 * bytes are zero. Reads that echo request bytes let the host match a reply to its request.
 * Out-of-range reads give no reply and out-of-range writes change nothing. No function here holds
 * state between calls.
 */
#include "sim/record_commands.h"

#include <algorithm>

#include "sim/le_bytes.h"
#include "sim/protocol_codes.h"

namespace ravurevare::sim::records {
namespace {

// Bytes 4..16 leave exactly 13 bytes of payload, so a read always returns a full chunk.
constexpr std::size_t kChunkBytes = 13;       // data bytes 4..16 of a chunk reply
constexpr std::size_t kMaxWriteBytes = 12;    // data bytes 5..16 of a chunk write
// Packed zero elements travel as three bytes each, so channel ch sits at byte 3 + 3*ch: channel 2
// at bytes 9-11.
constexpr std::size_t kPackedZeroBytes = 3;   // low 24 bits of each element
constexpr std::uint8_t kCalibrationRecord = 0x51;
constexpr std::uint8_t kInspectionRecord = 0x52;

// The set-flag byte: any non-zero value selects the default set.
bool defaultSet(const Report& request) { return request[2] != 0; }

std::size_t address(const Report& request) { return le::get<std::uint16_t>(&request[2]); }

// Copies `size` bytes starting at EEPROM address `from`; bytes past the end read as erased.
void copyOut(const eeprom::Image& image, std::size_t from, std::uint8_t* to, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        to[i] = from + i < image.size() ? image[from + i] : eeprom::kErased;
    }
}

// Writes stop at the end of the image: a write at its last address keeps one byte and drops the
// rest without error.
void copyIn(eeprom::Image& image, std::size_t to, const std::uint8_t* from, std::size_t size) {
    for (std::size_t i = 0; i < size && to + i < image.size(); ++i) image[to + i] = from[i];
}

}  // namespace

Report firmwareVersion(const eeprom::Image& image) {
    Report reply = inputReport(reply::kFirmwareVersion);
    copyOut(image, eeprom::kFirmwareVersion, &reply[2], 2);
    return reply;
}

// Bytes 2-3 of the request, the start address, are echoed unchanged so the reply names the chunk
// it carries.
Report eepromChunk(const Report& request, const eeprom::Image& image) {
    Report reply = inputReport(reply::kEepromChunk);
    reply[2] = request[2];
    reply[3] = request[3];
    copyOut(image, address(request), &reply[4], kChunkBytes);
    return reply;
}

void writeEepromChunk(const Report& request, eeprom::Image& image) {
    // Byte 4 is the count, capped at 12: a count of 20 writes 12 bytes from request bytes 5..16,
    // and a count of 0 writes nothing.
    copyIn(image, address(request), &request[5], std::min<std::size_t>(request[4], kMaxWriteBytes));
}

Report serialNumber(const eeprom::Image& image) {
    Report reply = inputReport(reply::kSerialNumber);
    copyOut(image, eeprom::kSerialNumber, &reply[2], eeprom::kSerialNumberBytes - 1);
    return reply;
}

void writeSerialNumber(const Report& request, eeprom::Image& image) {
    copyIn(image, eeprom::kSerialNumber, &request[2], eeprom::kSerialNumberBytes);
}

std::optional<Report> calibrationElement(const Report& request, const eeprom::Image& image,
                                         bool wrongEcho) {
    // Byte 2 is an unsigned byte, so only the upper bound needs checking.
    int index = request[2];
    if (index >= eeprom::kCalibrationElements) return std::nullopt;
    // The echo in byte 2 is set after the swap, so echo and data always agree and only the index
    // differs from the request.
    if (wrongEcho) index = (index + 1) % eeprom::kCalibrationElements;
    Report reply = inputReport(reply::kCalibrationElement);
    reply[2] = static_cast<std::uint8_t>(index);
    copyOut(image, eeprom::calibrationElement(index), &reply[3], 4);
    return reply;
}

void writeCalibrationElement(const Report& request, eeprom::Image& image) {
    const int index = request[2];
    if (index >= eeprom::kCalibrationElements) return;
    copyIn(image, eeprom::calibrationElement(index), &request[3], 4);
}

std::optional<Report> zero(const Report& request, const eeprom::Image& image,
                           ZeroProtocol protocol, bool wrongEcho) {
    Report reply = inputReport(reply::kZero);
    // Byte 2, the set flag, is echoed in both protocols.
    reply[2] = request[2];
    // The packed path ignores wrongEcho and never returns nullopt: all channels of the chosen set
    // go out in one reply.
    if (protocol == ZeroProtocol::packed) {
        for (int ch = 0; ch < eeprom::kZeroChannels; ++ch) {
            copyOut(image, eeprom::zeroElement(defaultSet(request), ch),
                    &reply[3 + kPackedZeroBytes * static_cast<std::size_t>(ch)], kPackedZeroBytes);
        }
        return reply;
    }
    // Per-element replies carry the channel in byte 3 and the signed 32-bit element in bytes 4-7.
    int channel = request[3];
    if (channel >= eeprom::kZeroChannels) return std::nullopt;
    if (wrongEcho) channel = (channel + 1) % eeprom::kZeroChannels;
    reply[3] = static_cast<std::uint8_t>(channel);
    copyOut(image, eeprom::zeroElement(defaultSet(request), channel), &reply[4], 4);
    return reply;
}

void writeZero(const Report& request, eeprom::Image& image, ZeroProtocol protocol) {
    if (protocol == ZeroProtocol::packed) {
        // Each element keeps the 24 bits sent, zero-extended: -1 comes back as 16777215.
        for (int ch = 0; ch < eeprom::kZeroChannels; ++ch) {
            // A zeroed four-byte buffer supplies the top byte, so the stored element is the three
            // sent bytes followed by 0.
            std::uint8_t element[4] = {};
            std::copy_n(&request[3 + kPackedZeroBytes * static_cast<std::size_t>(ch)],
                        kPackedZeroBytes, element);
            copyIn(image, eeprom::zeroElement(defaultSet(request), ch), element, 4);
        }
        return;
    }
    const int channel = request[3];
    if (channel >= eeprom::kZeroChannels) return;
    copyIn(image, eeprom::zeroElement(defaultSet(request), channel), &request[4], 4);
}

Report converterRecord(const Report& request, const eeprom::Image& image) {
    Report reply = inputReport(reply::kConverterRecord);
    // The set flag is echoed so the host can tell a default record from a current one.
    reply[2] = request[2];
    copyOut(image, eeprom::converterRecord(defaultSet(request)), &reply[3],
            eeprom::kConverterRecordBytes);
    return reply;
}

void writeConverterRecord(const Report& request, eeprom::Image& image) {
    copyIn(image, eeprom::converterRecord(defaultSet(request)), &request[3],
           eeprom::kConverterRecordBytes);
}

std::optional<Report> serviceDate(const Report& request, const eeprom::Image& image) {
    const std::uint8_t selector = request[2];
    // Selector 0 reads the record that write code 0x51 fills, and selector 1 reads the one that
    // 0x52 fills.
    if (selector > 1) return std::nullopt;
    Report reply = inputReport(reply::kServiceDate);
    reply[2] = selector;
    // The reply has room for five operator bytes after the date; byte 16 stays unused.
    copyOut(image, eeprom::serviceRecord(selector == 1), &reply[3],
            eeprom::kServiceDateBytes + eeprom::kOperatorBytes - 1);
    return reply;
}

void writeServiceDate(const Report& request, eeprom::Image& image) {
    const std::uint8_t record = request[2];
    // Writes use the record codes, not the read selectors. Any other value, 0 and 1 included, is
    // ignored.
    if (record != kCalibrationRecord && record != kInspectionRecord) return;
    // A write stores the full date and operator span from bytes 3 onward, one byte more than a
    // read returns.
    copyIn(image, eeprom::serviceRecord(record == kInspectionRecord), &request[3],
           eeprom::kServiceDateBytes + eeprom::kOperatorBytes);
}

}  // namespace ravurevare::sim::records
