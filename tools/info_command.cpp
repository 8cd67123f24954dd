#include <array>

#include "commands.h"
#include "plate_text.h"
#include "text_output.h"

namespace ravurevare::tool {

namespace {

struct Converter {
    float excitation;
    std::int16_t turbo;
    std::int16_t decimation;
    float rate;
    float threeDb;
};

Converter converterOf(ZEL_HID_PlateDevice& plate, bool Default) {
    return {plate.get_AD_VExcitation(Default), plate.get_AD_TurboMode(Default), plate.get_AD_Decimation(Default),
            plate.get_AD_Frequency(Default), plate.get_AD_3DBFrequency(Default)};
}

std::string converterText(const Converter& c) {
    return "excitation " + number(c.excitation) + " V, turbo " + std::to_string(c.turbo) + ", decimation " +
           std::to_string(c.decimation) + ", " + number(c.rate) + " Hz, 3 dB at " + number(c.threeDb) + " Hz";
}

void converterJson(JsonWriter& json, const Converter& c) {
    json.beginObject().key("excitation_v").number(c.excitation).key("turbo").integer(c.turbo);
    json.key("decimation").integer(c.decimation).key("rate_hz").number(c.rate).key("3db_hz").number(c.threeDb);
    json.endObject();
}

struct ServiceRecord {
    const char* name;
    std::optional<std::string> date;
    std::u16string byOperator;
};

using ServiceRecords = std::array<ServiceRecord, 2>;

ServiceRecords serviceRecordsOf(ZEL_HID_PlateDevice& plate) {
    return {ServiceRecord{"calibration", isoDate(plate.get_Date_LastCal()), plate.get_Oper_LastCal()},
            ServiceRecord{"inspection", isoDate(plate.get_Date_LastInsp()), plate.get_Oper_LastInsp()}};
}

void printInfo(std::ostream& out, int position, ZEL_HID_PlateDevice& plate, const ServiceRecords& records) {
    out << plateHeading(position, plate) << '\n';
    out << "  path: " << printable(plate.get_DevicePathName()) << '\n';
    out << "  firmware: " << firmwareOf(plate) << '\n';
    out << "  type: " << typeOf(plate) << '\n';
    const auto matrix = plate.get_CalibMat();
    for (std::int32_t row = matrix.lbound(1); row <= matrix.ubound(1); ++row) {
        out << "  calibration row " << row << ':';
        for (std::int32_t col = matrix.lbound(2); col <= matrix.ubound(2); ++col) out << ' ' << number(matrix(row, col));
        out << '\n';
    }
    for (const bool Default : {false, true}) {
        out << "  zero (" << (Default ? "default" : "current") << "):";
        const auto zero = plate.get_Zero(Default);
        for (const auto value : zero.elements()) out << ' ' << value;
        out << " counts\n";
    }
    out << "  converter (current): " << converterText(converterOf(plate, false)) << '\n';
    out << "  converter (default): " << converterText(converterOf(plate, true)) << '\n';
    for (const auto& record : records) {
        out << "  last " << record.name << ": " << record.date.value_or("none");
        if (!record.byOperator.empty()) out << " by " << printable(record.byOperator);
        out << '\n';
    }
}

void infoJson(JsonWriter& json, int position, ZEL_HID_PlateDevice& plate, const ServiceRecords& records) {
    beginPlateObject(json, position, plate);
    json.key("path").string(plate.get_DevicePathName()).key("firmware").string(firmwareOf(plate));
    json.key("type").string(typeOf(plate)).key("calibration").beginArray();
    const auto matrix = plate.get_CalibMat();
    for (std::int32_t row = matrix.lbound(1); row <= matrix.ubound(1); ++row) {
        json.beginArray();
        for (std::int32_t col = matrix.lbound(2); col <= matrix.ubound(2); ++col) json.number(matrix(row, col));
        json.endArray();
    }
    json.endArray();
    json.key("zero_counts").numbers(plate.get_Zero(false).elements());
    json.key("default_zero_counts").numbers(plate.get_Zero(true).elements());
    json.key("converter");
    converterJson(json, converterOf(plate, false));
    json.key("default_converter");
    converterJson(json, converterOf(plate, true));
    for (const auto& record : records) {
        json.key(std::string("last_") + record.name).beginObject().key("date");
        if (record.date)
            json.string(*record.date);
        else
            json.null();
        json.key("operator").string(record.byOperator).endObject();
    }
    json.endObject();
}

}  // namespace

int runInfo(PlateRig& rig, const ReportOptions& options, std::ostream& out, TerminalProgress& progress) {
    return reportEachPlate(
        rig, options, out, progress,
        [](std::ostream& text, int position, ZEL_HID_PlateDevice& plate) {
            printInfo(text, position, plate, serviceRecordsOf(plate));
        },
        [](JsonWriter& json, int position, ZEL_HID_PlateDevice& plate) {
            infoJson(json, position, plate, serviceRecordsOf(plate));
        });
}

}  // namespace ravurevare::tool
