#pragma once
// What a lab calls each plate's three force components, their unit and where the plate lies in
// the lab's frame, per serial number, in a small JSON file of the user's: layout.json in the
// tool's state directory (see kept_zeros.h):
//
//     {"SIM0001": {"components": ["Fx", "Fy", "Fz"], "unit": "N", "position_m": [0, 0.6, 0]}}
//
// Every key is optional; a plate the file does not name keeps "force 0".."force 2" in
// "calibration units". Recordings of every format carry what applies to each plate.

#include <array>
#include <filesystem>
#include <optional>
#include <string>

namespace ravurevare::tool {

struct PlateLayout {
    std::array<std::string, 3> components{"force 0", "force 1", "force 2"};
    std::string unit = "calibration units";
    std::optional<std::array<double, 3>> positionM;
};

// The layout of the plate with this serial number (UTF-8) in `file`; the defaults when the file
// does not exist or does not name the plate. Throws ToolError, naming the file, when it cannot
// be read or holds something else than the above (names of 1 to 32 printable characters, three
// finite numbers).
PlateLayout plateLayout(const std::string& serialNumber, const std::filesystem::path& file);
std::filesystem::path layoutFile();

}  // namespace ravurevare::tool
