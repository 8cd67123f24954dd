/*
 * Buffers recording text and hands it either to a stream (standard output) or to a
 * RecordingPartFile, which is written in place for a device and beside the target otherwise. write
 * and flushWhenDue feed the buffer, rewrite patches earlier bytes after a flush, and the run ends
 * with commit; after a failure, cutBack and keep save what was written. written_ advances only
 * after a successful flush, so it marks the end of the last whole write. The destructor removes a
 * part file that was neither committed nor kept.
 */
#include "recording_output.h"

#include <cerrno>
#include <system_error>

#include "tool_error.h"

namespace ravurevare::tool {

namespace fs = std::filesystem;

namespace {
// 64 KiB: write() flushes as soon as the buffer reaches this size.
constexpr std::size_t kBufferBytes = 1 << 16;
}  // namespace

RecordingOutput::RecordingOutput(const std::string& target, bool replace, std::ostream& standardOutput)
    : target_(target), replace_(replace) {
    // For "-", file_ stays null and target_ becomes a readable name for error messages; rewrite,
    // keep and the destructor then do nothing with a file.
    if (target == "-") {
        stream_ = &standardOutput;
        target_ = "standard output";
        return;
    }
    std::error_code error;
    // The link itself, not what it points to: a link at the target's name is a name taken.
    const auto status = fs::symlink_status(target, error);
    const bool exists = fs::exists(status);
    // Follows the link only when something exists at the name, so that a link to a directory or to
    // a device is judged by what it points to.
    const auto followed = exists ? fs::status(target, error) : status;
    if (exists && fs::is_directory(followed)) throw ToolError(target + " is a directory");
    // A device or a pipe cannot be renamed onto: it is written in place (through a link too, as
    // /dev/stdout is one; nothing there is created). A link to a file is a name taken.
    const bool device = exists && !fs::is_regular_file(followed);
    // An existing regular file, or a link to one, is refused unless replace is set.
    if (exists && !device && !replace) throw ToolError(target + " already exists; use --force to replace it");
    // The true flag asks for a part file opened on the target itself; inPlace() later reports
    // this, and such a file is never renamed or removed.
    if (device)
        file_ = std::make_unique<RecordingPartFile>(fs::path(target), true);
    else
        file_ = std::make_unique<RecordingPartFile>(fs::path(target));
    buffer_.reserve(kBufferBytes);
}

RecordingOutput::~RecordingOutput() {
    if (!file_) return;
    file_->close();
    // Errors from close are ignored here. An in-place device is left alone, so only an unsettled
    // part file beside the target is deleted.
    if (!settled_ && !file_->inPlace()) file_->remove();
}

void RecordingOutput::fail(int error) {
    throw std::system_error(error, std::generic_category(), "cannot write " + target_);
}

// With 65000 bytes buffered, appending 600 makes 65600, which is at least 65536, so the whole
// buffer is flushed at once.
void RecordingOutput::write(std::string_view text) {
    buffer_.append(text);
    if (buffer_.size() >= kBufferBytes) flush();
}

void RecordingOutput::flush() {
    if (stream_) {
        // errno is cleared first so that a stream failure reports its own cause; when the stream
        // sets none, EIO is used.
        errno = 0;
        stream_->write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
        stream_->flush();
        if (!*stream_) fail(errno != 0 ? errno : EIO);
    } else if (const int error = file_->append(buffer_); error != 0) {
        fail(error);
    }
    // Reached only after a successful write, since fail() throws; the buffer is kept on failure,
    // and cutBack discards it.
    written_ += static_cast<std::int64_t>(buffer_.size());
    buffer_.clear();
}

void RecordingOutput::flushWhenDue(services::Micros now) {
    // lastFlush_ starts at 0, so the first call flushes once `now` reaches one interval. The stamp
    // is updated before flush(), which may throw.
    if (now - lastFlush_ < flushInterval_) return;
    lastFlush_ = now;
    flush();
}

bool RecordingOutput::rewrite(std::int64_t offset, std::string_view text) {
    // Flushes first so that every byte up to written() is really in the file before the overwrite
    // at `offset`.
    if (!file_ || file_->inPlace()) return false;
    flush();
    if (const int error = file_->overwrite(offset, text); error != 0) fail(error);
    return true;
}

void RecordingOutput::commit() {
    // Flushes before the null check so that standard output also gets the last buffered text.
    flush();
    if (!file_) return;
    if (const int error = file_->close(); error != 0) fail(error);
    // Marked settled once the close succeeds and before the rename, so a failed rename leaves the
    // part file in place instead of letting the destructor delete it.
    settled_ = true;
    if (file_->inPlace()) return;
    if (const int error = file_->moveTo(target_, replace_); error != 0) {
        const std::string kept = file_->path().string();
        // EEXIST means the target name was taken during the run while replace was off.
        if (error == EEXIST)
            throw ToolError(target_ + " appeared while recording (another run?); this recording is kept in " + kept);
        throw std::system_error(error, std::generic_category(),
                                "cannot rename " + kept + " to " + target_ + "; the recording is kept there");
    }
}

// Never throws: errors from close and from the move are ignored, and the path file_ reports after
// the move attempt is returned.
std::string RecordingOutput::keep() noexcept {
    if (!file_) return {};
    file_->close();
    settled_ = true;
    if (file_->inPlace()) return {};
    file_->moveTo(target_, replace_);  // where it fails, the part file is where the recording is
    return file_->path().string();
}

std::string RecordingOutput::descriptorPath() const {
#ifdef __linux__
    // Only Linux has the /proc/self/fd name; everywhere else this always throws.
    if (rewindable()) return "/proc/self/fd/" + std::to_string(file_->descriptor());
#endif
    throw ToolError("this format is written to a file, not to " + target_);
}

bool sameFile(const std::string& a, const std::string& b) {
    // Standard output never matches any file.
    if (a == "-" || b == "-") return false;
    std::error_code error;
    // equivalent() needs both files to exist; the canonical comparison then covers names not
    // created yet, such as "out/../run.csv" against "run.csv".
    if (fs::equivalent(a, b, error)) return true;
    std::error_code errorA, errorB;
    const auto canonicalA = fs::weakly_canonical(a, errorA);
    const auto canonicalB = fs::weakly_canonical(b, errorB);
    return !errorA && !errorB && canonicalA == canonicalB;
}

}  // namespace ravurevare::tool
