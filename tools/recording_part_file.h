#pragma once
// The file a recording is written to while it runs: a name of its own beside the target
// (`walk.csv.part`, or `walk.csv.2.part` when that is taken), created exclusively and never
// through a link, so two runs to one name, a part file left by a killed run or a link planted in
// a shared folder cannot make one run write over another's file. At the end it takes the
// target's name, never over an existing file unless asked.
//
// Calls return 0 or the system's error number (errno values), so the caller decides what a
// failure means for the recording.

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace ravurevare::tool {

class RecordingPartFile {
public:
    // Creates the part file beside `target`; throws std::system_error when none can be created.
    explicit RecordingPartFile(const std::filesystem::path& target);
    // Opens an existing device or pipe to write in place (it cannot be renamed onto).
    RecordingPartFile(const std::filesystem::path& device, bool inPlace);
    ~RecordingPartFile();
    RecordingPartFile(const RecordingPartFile&) = delete;
    RecordingPartFile& operator=(const RecordingPartFile&) = delete;

    const std::filesystem::path& path() const { return path_; }
    bool inPlace() const { return inPlace_; }
    int descriptor() const { return descriptor_; }

    // Writes all of `text` at the end (partly, when it fails).
    int append(std::string_view text);
    int overwrite(std::int64_t offset, std::string_view text);
    // Cuts the file to `size` bytes (a write that failed half way leaves no broken line).
    int truncate(std::int64_t size);
    int close();
    // Gives the closed file the target's name; an existing file there is replaced only when
    // `replace` (else EEXIST).
    int moveTo(const std::filesystem::path& target, bool replace);
    void remove();

private:
    std::filesystem::path path_;
    int descriptor_ = -1;
    bool inPlace_ = false;
};

}  // namespace ravurevare::tool
