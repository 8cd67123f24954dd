/*
 * Reads one plate's entry from the layout JSON file, checking every field and throwing ToolError
 * with the file and plate named in each message. A missing file, or one without the plate's
 * serial, yields the defaults. Each key that is given replaces only its own default.
 */
#include "plate_layout.h"

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "kept_zeros.h"
#include "tool_error.h"

namespace ravurevare::tool {

namespace {

using nlohmann::json;
// The file is read whole only when it is at most 1 << 20 = 1048576 bytes.
constexpr std::uintmax_t kMostBytes = 1 << 20;
constexpr std::size_t kMostNameBytes = 32;

// A name goes into every format's header and into C3D labels: no control characters.
std::string name(const json& value, const std::string& what) {
    // Length is counted in UTF-8 bytes, not characters; bytes of multibyte characters are at or
    // above 0x80 and pass the control check.
    if (!value.is_string()) throw ToolError(what + " is not a string");
    const std::string text = value.get<std::string>();
    if (text.empty() || text.size() > kMostNameBytes) throw ToolError(what + " is not 1 to 32 bytes long");
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) throw ToolError(what + " holds a control character");
    return text;
}

}  // namespace

std::filesystem::path layoutFile() { return stateDirectory() / "layout.json"; }

PlateLayout plateLayout(const std::string& serialNumber, const std::filesystem::path& file) {
    PlateLayout layout;
    std::error_code error;
    // An error from exists counts as no file, which gives the defaults.
    if (!std::filesystem::exists(file, error)) return layout;
    const std::string where = file.string();
    // On error, file_size returns the largest uintmax_t, which is above the limit, so that case is
    // refused as well.
    if (!std::filesystem::is_regular_file(file, error) || std::filesystem::file_size(file, error) > kMostBytes)
        throw ToolError(where + " is not a plate layout file of at most 1 MiB");
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // With no callback and exceptions off, bad JSON yields a discarded value, which is not an
    // object and so reaches the error below.
    const json all = json::parse(text.str(), nullptr, false);
    if (!all.is_object()) throw ToolError(where + " is not a JSON object of plates by serial number");
    const auto entry = all.find(serialNumber);
    if (entry == all.end()) return layout;
    const std::string prefix = where + ": plate " + serialNumber + "'s ";
    if (!entry->is_object()) throw ToolError(prefix + "entry is not an object");
    for (const auto& [key, value] : entry->items()) {
        if (key == "components") {
            if (!value.is_array() || value.size() != 3) throw ToolError(prefix + "components are not three names");
            for (std::size_t c = 0; c < 3; ++c) layout.components[c] = name(value[c], prefix + "component " + std::to_string(c));
        } else if (key == "unit") {
            layout.unit = name(value, prefix + "unit");
        } else if (key == "position_m") {
            if (!value.is_array() || value.size() != 3) throw ToolError(prefix + "position_m is not three numbers");
            std::array<double, 3> position{};
            for (std::size_t c = 0; c < 3; ++c) {
                if (!value[c].is_number() || !std::isfinite(value[c].get<double>()))
                    throw ToolError(prefix + "position_m is not three numbers");
                position[c] = value[c].get<double>();
            }
            layout.positionM = position;
        } else {
            // Any other key is refused and the three allowed ones are named, so a misspelt key
            // does not silently leave a default in place.
            throw ToolError(prefix + "entry has an unknown key \"" + key + "\" (components, unit, position_m)");
        }
    }
    return layout;
}

}  // namespace ravurevare::tool
