/*
 * Keeps per-plate zero sets in a text file under the state directory, one line per serial number,
 * keyed by its bytes in hexadecimal. find reads the whole file on each call and returns the first
 * well-formed line with the key. keep rewrites the file without that key's lines and appends a new
 * one. zeroFor prefers the kept set over the plate's stored one. Only the file path is held, so
 * each call sees what is on disk, and a missing file simply reads as empty.
 */
#include "kept_zeros.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "common/text.h"

namespace ravurevare::tool {

namespace fs = std::filesystem;

fs::path stateDirectory() {
    // The first non-empty setting wins: the explicit variable, then Windows local app data, then
    // XDG, then HOME, and failing all a folder in the working directory.
    if (const char* dir = std::getenv("RAVUREVARE_STATE_DIR"); dir && *dir) return dir;
#ifdef _WIN32
    if (const char* local = std::getenv("LOCALAPPDATA"); local && *local) return fs::path(local) / "ravurevare";
#endif
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state) return fs::path(state) / "ravurevare";
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".local" / "state" / "ravurevare";
    return fs::current_path() / ".ravurevare";
}

namespace {

// Each byte becomes two lowercase hex digits; serial "A1" (0x41 0x31) gives "4131", and an empty
// serial gives "-" so the line still has a first field.
std::string hexKey(const std::string& serialNumber) {
    static const char digits[] = "0123456789abcdef";
    std::string key;
    for (const char c : serialNumber) {
        const auto byte = static_cast<unsigned char>(c);
        key += digits[byte >> 4];
        key += digits[byte & 0xF];
    }
    return key.empty() ? "-" : key;
}

std::vector<std::string> readLines(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

KeptZeros::KeptZeros() : file_(stateDirectory() / "zeros.txt") {}

std::optional<KeptZero> KeptZeros::find(const std::string& serialNumber) const {
    const std::string key = hexKey(serialNumber);
    for (const auto& line : readLines(file_)) {
        std::istringstream fields(line);
        std::string lineKey;
        KeptZero zero;
        if (fields >> lineKey >> zero.counts[0] >> zero.counts[1] >> zero.counts[2] >> zero.when && lineKey == key)
            return zero;
    }
    return std::nullopt;
}

void KeptZeros::keep(const std::string& serialNumber, const KeptZero& zero) const {
    const std::string key = hexKey(serialNumber);
    std::vector<std::string> lines;
    for (auto& line : readLines(file_))
        if (line.rfind(key + ' ', 0) != 0) lines.push_back(std::move(line));
    lines.push_back(key + ' ' + std::to_string(zero.counts[0]) + ' ' + std::to_string(zero.counts[1]) + ' ' +
                    std::to_string(zero.counts[2]) + ' ' + zero.when);

    std::error_code error;
    fs::create_directories(file_.parent_path(), error);
    if (error) throw std::system_error(error, "cannot keep the zero in " + file_.string());
    std::ofstream out(file_, std::ios::trunc);
    for (const auto& line : lines) out << line << '\n';
    out.close();
    if (!out) throw std::system_error(errno, std::generic_category(), "cannot keep the zero in " + file_.string());
}

std::pair<std::array<std::int32_t, 3>, std::string> KeptZeros::zeroFor(const Plate& plate) const {
    if (const auto zero = find(plate.identity().serialNumber)) return {zero->counts, "kept by ravurevare zero at " + zero->when};
    return {plate.storedZero(), "stored in the plate"};
}

}  // namespace ravurevare::tool
