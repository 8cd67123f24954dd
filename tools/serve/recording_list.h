#pragma once
// The recordings this live view has made, the only files it hands out: a download names a
// recording by its number in this list, never by a path, so no request reaches any other file.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ravurevare::tool::serve {

struct RecordingEntry {
    int id = 0;  // from 1, in the order made
    std::filesystem::path path;
    std::string status;  // complete, interrupted, failed
    std::int64_t samples = 0;
};

class RecordingList {
public:
    explicit RecordingList(std::filesystem::path directory) : directory_(std::move(directory)) {}

    // A file name in the directory that neither exists, nor is being written (a part file of it),
    // nor is in the list, from the start time (ISO 8601 UTC): recording-20261213T053000Z.csv,
    // then -2, -3 ...
    std::filesystem::path newPath(const std::string& startedUtc) const;
    // Returns the new entry's id.
    int add(const std::filesystem::path& path, const std::string& status, std::int64_t samples);
    // The entry whose id is exactly this decimal text.
    std::optional<RecordingEntry> find(const std::string& id) const;
    std::vector<RecordingEntry> entries() const;

private:
    bool taken(const std::string& name) const;

    std::filesystem::path directory_;
    mutable std::mutex mutex_;
    std::vector<RecordingEntry> entries_;
};

}  // namespace ravurevare::tool::serve
