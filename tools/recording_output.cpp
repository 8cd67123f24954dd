#include "recording_output.h"

#include <cerrno>
#include <system_error>

#include "tool_error.h"

namespace ravurevare::tool {

namespace fs = std::filesystem;

namespace {
constexpr std::size_t kBufferBytes = 1 << 16;
}  // namespace

RecordingOutput::RecordingOutput(const std::string& target, bool replace, std::ostream& standardOutput)
    : target_(target) {
    if (target == "-") {
        stream_ = &standardOutput;
        target_ = "standard output";
        return;
    }
    std::error_code error;
    const auto status = fs::status(target, error);
    const bool exists = fs::exists(status);
    if (exists && fs::is_directory(status)) throw ToolError(target + " is a directory");
    if (exists && fs::is_regular_file(status) && !replace)
        throw ToolError(target + " already exists; use --force to replace it");
    // A device or a pipe cannot be renamed onto: it is written in place.
    fs::path writeTo = target;
    if (!exists || fs::is_regular_file(status)) {
        temporary_ = fs::path(target);
        temporary_ += ".part";
        writeTo = temporary_;
    }
    file_ = std::fopen(writeTo.string().c_str(), "wb");
    if (!file_) {
        const int reason = errno;
        temporary_.clear();
        fail(reason);
    }
    buffer_.reserve(kBufferBytes);
}

RecordingOutput::~RecordingOutput() {
    if (file_) std::fclose(file_);
    if (!temporary_.empty()) {
        std::error_code ignored;
        fs::remove(temporary_, ignored);
    }
}

void RecordingOutput::fail(int error) {
    throw std::system_error(error, std::generic_category(), "cannot write " + target_);
}

void RecordingOutput::write(std::string_view text) {
    buffer_.append(text);
    if (buffer_.size() >= kBufferBytes) flush();
}

void RecordingOutput::flush() {
    if (stream_) {
        errno = 0;
        stream_->write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
        stream_->flush();
        if (!*stream_) fail(errno != 0 ? errno : EIO);
    } else {
        errno = 0;
        const std::size_t done = std::fwrite(buffer_.data(), 1, buffer_.size(), file_);
        if (done != buffer_.size() || std::fflush(file_) != 0) fail(errno != 0 ? errno : EIO);
    }
    written_ += static_cast<std::int64_t>(buffer_.size());
    buffer_.clear();
}

void RecordingOutput::flushWhenDue(services::Micros now) {
    if (now - lastFlush_ < flushInterval_) return;
    lastFlush_ = now;
    flush();
}

bool RecordingOutput::rewrite(std::int64_t offset, std::string_view text) {
    if (temporary_.empty()) return false;
    flush();
    errno = 0;
    if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0 ||
        std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::fseek(file_, 0, SEEK_END) != 0)
        fail(errno != 0 ? errno : EIO);
    return true;
}

void RecordingOutput::commit() {
    flush();
    if (!file_) return;
    std::FILE* file = file_;
    file_ = nullptr;
    errno = 0;
    if (std::fclose(file) != 0) fail(errno != 0 ? errno : EIO);
    if (temporary_.empty()) return;
    std::error_code error;
    fs::rename(temporary_, target_, error);
    if (error) throw std::system_error(error, "cannot rename " + temporary_.string() + " to " + target_);
    temporary_.clear();
}

bool sameFile(const std::string& a, const std::string& b) {
    if (a == "-" || b == "-") return false;
    std::error_code error;
    if (fs::equivalent(a, b, error)) return true;
    std::error_code errorA, errorB;
    const auto canonicalA = fs::weakly_canonical(a, errorA);
    const auto canonicalB = fs::weakly_canonical(b, errorB);
    return !errorA && !errorB && canonicalA == canonicalB;
}

}  // namespace ravurevare::tool
