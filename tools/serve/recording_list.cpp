/*
 * Keeps the recordings made so far under one mutex, picks file names for new ones, and turns a
 * download's decimal id back into its entry. newPath builds a name from the start time and checks
 * it against both the list and the directory. add numbers entries from 1 by their position, so
 * find can index by id minus one.
 */
#include "recording_list.h"

#include <algorithm>

namespace ravurevare::tool::serve {

std::filesystem::path RecordingList::newPath(const std::string& startedUtc) const {
    std::string stamp;
    // Only dashes and colons are dropped; every other character of the start time stays in the
    // name.
    for (const char c : startedUtc)
        if (c != '-' && c != ':') stamp += c;
    const std::lock_guard lock(mutex_);
    // The plain name is tried first, then -2, -3 and so on, until one is neither listed nor taken
    // on disk; the lock keeps the list steady while it is scanned.
    for (int n = 1;; ++n) {
        // Appended piece by piece: g++ 12 at -O3 takes `"-" + std::to_string(n)` for an
        // overlapping copy (-Wrestrict).
        std::string name = "recording-";
        name += stamp;
        if (n > 1) {
            name += '-';
            name += std::to_string(n);
        }
        name += ".csv";
        const auto path = directory_ / name;
        const bool listed = std::any_of(entries_.begin(), entries_.end(), [&](const auto& e) { return e.path == path; });
        if (!listed && !taken(name)) return path;
    }
}

// The name itself, or a file being written under it (its part file: the name and a suffix), by
// anyone: a dangling link counts too.
bool RecordingList::taken(const std::string& name) const {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory_, error)) {
        const std::string other = entry.path().filename().string();
        // The exact name counts, or the name followed by a dot and more, such as a part file;
        // recording-X-2.csv does not start with recording-X.csv, so it never blocks that name.
        if (other == name || (other.size() > name.size() && other.compare(0, name.size(), name) == 0 && other[name.size()] == '.'))
            return true;
    }
    return false;
}

int RecordingList::add(const std::filesystem::path& path, const std::string& status, std::int64_t samples) {
    const std::lock_guard lock(mutex_);
    // Ids are the size plus one and nothing removes entries, so entry n always sits at index n -
    // 1.
    const int id = static_cast<int>(entries_.size()) + 1;
    entries_.push_back({id, path, status, samples});
    return id;
}

std::optional<RecordingEntry> RecordingList::find(const std::string& id) const {
    // At most nine digits keeps stoi within an int; leading zeros pass, so "007" finds entry 7.
    if (id.empty() || id.size() > 9 || !std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const int number = std::stoi(id);
    const std::lock_guard lock(mutex_);
    if (number < 1 || number > static_cast<int>(entries_.size())) return std::nullopt;
    return entries_[static_cast<std::size_t>(number - 1)];
}

std::vector<RecordingEntry> RecordingList::entries() const {
    const std::lock_guard lock(mutex_);
    return entries_;
}

}  // namespace ravurevare::tool::serve
