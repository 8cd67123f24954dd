/*
 * Builds the factory EEPROM image from a PlateConfig by erasing all 4096 bytes, then writing each
 * record at its layout address: firmware version, serial number unless the memory is meant blank,
 * calibration elements, both zero sets, both converter records and both service records. Whatever
 * no record covers keeps 0xFF. Every multi-byte value goes through the little-endian helpers, so
 * the image does not depend on the host.
 */
#include "sim/factory_image.h"

#include <algorithm>
#include <limits>
#include <string>

#include "sim/le_bytes.h"
#include "sim/plate_firmware.h"

namespace ravurevare::sim {
namespace {

// The first `size` bytes of the text's UTF-16LE form, zero-padded.
void putUtf16(std::uint8_t* at, std::size_t size, std::u16string_view text) {
    // Zeroing first leaves a shorter text followed by zeros rather than erased bytes.
    std::fill(at, at + size, std::uint8_t{0});
    // With an odd size only the low byte of a last code unit fits: at 15 bytes an eighth character
    // would put its low byte at 14 and drop the high one.
    for (std::size_t i = 0; i < text.size() && 2 * i < size; ++i) {
        at[2 * i] = static_cast<std::uint8_t>(text[i]);
        if (2 * i + 1 < size) at[2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
    }
}

void putServiceRecord(eeprom::Image& image, bool inspection, double date,
                      std::u16string_view operatorName) {
    std::uint8_t* record = image.data() + eeprom::serviceRecord(inspection);
    // The date is stored as the double's bit pattern, eight bytes little-endian, ahead of the
    // operator.
    le::putDouble(record, date);
    putUtf16(record + eeprom::kServiceDateBytes, eeprom::kOperatorBytes, operatorName);
}

}  // namespace

eeprom::Image factoryImage(const PlateConfig& config) {
    eeprom::Image image;
    image.fill(eeprom::kErased);

    image[eeprom::kFirmwareVersion] = config.firmwareMajor;
    image[eeprom::kFirmwareVersion + 1] = config.firmwareMinor;

    if (!config.blankSerialMemory) {
        // Seven characters fill 14 bytes; the fifteenth is kept zero, as a write of a
        // seven-character serial number leaves it.
        putUtf16(image.data() + eeprom::kSerialNumber, eeprom::kSerialNumberBytes,
                 std::u16string_view(config.serialNumber).substr(0, 7));
    }

    for (int i = 0; i < eeprom::kCalibrationElements; ++i) {
        // Listed indices get a quiet NaN, so the stored matrix becomes unreadable while the
        // bridge, built from config.calibration, still measures load.
        const float value = config.nanCalibrationElements.contains(i)
                                ? std::numeric_limits<float>::quiet_NaN()
                                : config.calibration[static_cast<std::size_t>(i)];
        le::putFloat(image.data() + eeprom::calibrationElement(i), value);
    }

    for (int ch = 0; ch < eeprom::kZeroChannels; ++ch) {
        const auto index = static_cast<std::size_t>(ch);
        le::putI32(image.data() + eeprom::zeroElement(false, ch), config.zero[index]);
        le::putI32(image.data() + eeprom::zeroElement(true, ch), config.zeroDefault[index]);
    }

    std::copy(config.adParams.begin(), config.adParams.end(),
              image.begin() + eeprom::converterRecord(false));
    std::copy(config.adParamsDefault.begin(), config.adParamsDefault.end(),
              image.begin() + eeprom::converterRecord(true));

    putServiceRecord(image, false, config.lastCalibrationDate, config.lastCalibrationOperator);
    putServiceRecord(image, true, config.lastInspectionDate, config.lastInspectionOperator);
    return image;
}

}  // namespace ravurevare::sim
