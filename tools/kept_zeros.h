#pragma once
// The zero sets that `ravurevare zero` keeps for the tool's own recordings, so that zeroing
// needs no write to the plate's memory. One line per plate in a small file of the user's:
// $RAVUREVARE_STATE_DIR, else $XDG_STATE_HOME/ravurevare, else ~/.local/state/ravurevare
// (%LOCALAPPDATA%\ravurevare on Windows), file zeros.txt:
//
//     <serial number as hexadecimal UTF-8 bytes> <counts 0> <counts 1> <counts 2> <when, ISO 8601>
//
// Serial numbers are stored as hexadecimal so that whatever a plate holds cannot break a line.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "ravurevare/plate.hpp"

namespace ravurevare::tool {

// The directory of the user's files for the tool (above).
std::filesystem::path stateDirectory();

struct KeptZero {
    std::array<std::int32_t, 3> counts{};
    std::string when;
};

class KeptZeros {
public:
    KeptZeros();
    std::optional<KeptZero> find(const std::string& serialNumber) const;
    // Replaces the plate's line. Throws std::system_error when the file cannot be written.
    void keep(const std::string& serialNumber, const KeptZero& zero) const;
    // The zero set the tool subtracts from the plate when it does not zero it first: the kept
    // one, else the plate's stored one; and where it came from, in words.
    std::pair<std::array<std::int32_t, 3>, std::string> zeroFor(const Plate& plate) const;
    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
};

}  // namespace ravurevare::tool
