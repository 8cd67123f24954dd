#pragma once
// Where a recording goes, written as the samples arrive. A regular file is written beside its
// target under a part file's name of its own (see RecordingPartFile) and takes the target's name
// when the run ends, so the target holds either its old content or a whole recording; an
// existing one is replaced only when asked, even if it appeared while the run went on. Standard
// output ("-") and devices are written in place.
//
// A write that fails throws std::system_error with the system's reason at once. What was written
// before it can then be kept (see keep): cut back to the last whole write, so it ends on a whole
// line. A file neither committed nor kept is removed.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "recording_part_file.h"
#include "services/clock.h"

namespace ravurevare::tool {

class RecordingOutput {
public:
    // Throws ToolError when the target exists and `replace` is false, std::system_error when it
    // cannot be created.
    RecordingOutput(const std::string& target, bool replace, std::ostream& standardOutput);
    ~RecordingOutput();
    RecordingOutput(const RecordingOutput&) = delete;
    RecordingOutput& operator=(const RecordingOutput&) = delete;

    // Buffered; handed to the system at least every `flushInterval` of the clock (see
    // flushWhenDue) and whenever the buffer is full.
    void write(std::string_view text);
    void flush();
    void flushWhenDue(services::Micros now);
    void setFlushInterval(services::Micros interval) { flushInterval_ = interval; }

    std::int64_t written() const { return written_ + static_cast<std::int64_t>(buffer_.size()); }
    // Overwrites bytes written earlier, where the output can be rewound (a file); elsewhere it
    // does nothing and returns false.
    bool rewrite(std::int64_t offset, std::string_view text);
    // Flushes, closes and gives the file the target's name. Throws ToolError, the file kept
    // under its part name, when another file took the name meanwhile and `replace` is false.
    void commit();

    // After a failed write: forgets what is not written yet and cuts the file back to the last
    // whole write, so that `mark` (then called) may rewrite and add within what fits.
    template <class Mark>
    void cutBack(Mark mark) {
        buffer_.clear();
        if (!file_ || file_->inPlace()) return;
        if (file_->truncate(written_) != 0) return;
        mark();
    }
    // Closes the file and keeps it: under the target's name where that is free (or `replace`),
    // else under its part name. Returns where it is; empty for standard output and devices.
    std::string keep() noexcept;

    const std::string& name() const { return target_; }
    // A file (not standard output nor a device): what rewrite() can rewind.
    bool rewindable() const { return file_ && !file_->inPlace(); }
    // A name that reaches the part file through its open descriptor, for a library that opens
    // files by name (HDF5): no one can swap the file behind it. Throws ToolError where there is
    // no such file or no such name.
    std::string descriptorPath() const;
    // The part file's descriptor, -1 where there is none (standard output, a device).
    int descriptor() const { return rewindable() ? file_->descriptor() : -1; }

private:
    [[noreturn]] void fail(int error);

    std::string target_;
    bool replace_ = false;
    std::ostream* stream_ = nullptr;  // standard output
    std::unique_ptr<RecordingPartFile> file_;
    bool settled_ = false;  // committed or kept
    std::string buffer_;
    std::int64_t written_ = 0;
    services::Micros flushInterval_ = services::millis(1000);
    services::Micros lastFlush_ = 0;
};

// True when both names reach the same file (whether it exists yet or not).
bool sameFile(const std::string& a, const std::string& b);

}  // namespace ravurevare::tool
