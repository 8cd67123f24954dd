#pragma once
// Where a recording goes, written as the samples arrive. A regular file is written beside its
// target under a temporary name and renamed into place when the run ends, so the target holds
// either its old content or a whole recording; an existing one is replaced only when asked.
// Standard output ("-") and devices are written in place. A write that fails throws
// std::system_error with the system's reason at once; a file never committed is removed.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>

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
    // Flushes, closes and renames the file into place.
    void commit();

    const std::string& name() const { return target_; }

private:
    [[noreturn]] void fail(int error);

    std::string target_;
    std::ostream* stream_ = nullptr;  // standard output
    std::FILE* file_ = nullptr;
    std::filesystem::path temporary_;  // empty: written in place
    std::string buffer_;
    std::int64_t written_ = 0;
    services::Micros flushInterval_ = services::millis(1000);
    services::Micros lastFlush_ = 0;
};

// True when both names reach the same file (whether it exists yet or not).
bool sameFile(const std::string& a, const std::string& b);

}  // namespace ravurevare::tool
