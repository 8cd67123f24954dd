/*
 * Gives a recording its own part file beside the target, writes it by raw descriptor, and finally
 * renames it onto the target. The constructor tries `.part` names until one is created
 * exclusively; the second constructor opens an existing device in place instead. The descriptor
 * `append`, `overwrite` and `truncate` use ends at the file's end after each call, so appends keep
 * going to the end. `close` must come before `moveTo` on the closed file; `path_` then follows the
 * file to its new name for `remove`. Each platform gets its own set of small helpers with the same
 * signatures and errno-style results.
 */
#include "recording_part_file.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace ravurevare::tool {

namespace fs = std::filesystem;

namespace {

// Enough for every run a lab starts at once to one name; beyond it something is wrong.
constexpr int kMostPartNames = 1000;

// Attempt 0 gives "walk.csv.part"; attempt 2 gives "walk.csv.2.part", the number going before the
// ".part" suffix.
fs::path partName(const fs::path& target, int attempt) {
    fs::path name = target;
    if (attempt > 0) name += "." + std::to_string(attempt);
    name += ".part";
    return name;
}

#ifdef _WIN32
int openExclusive(const fs::path& path, int& descriptor) {
    // `_O_EXCL` with `_O_CREAT` fails with EEXIST where the name exists; `_SH_DENYWR` keeps others
    // from writing while it is open, and `_O_NOINHERIT` keeps child processes from inheriting it.
    return _wsopen_s(&descriptor, path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _SH_DENYWR,
                     _S_IREAD | _S_IWRITE);
}
int openInPlace(const fs::path& path, int& descriptor) {
    return _wsopen_s(&descriptor, path.c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT, _SH_DENYWR, _S_IREAD | _S_IWRITE);
}
int writeSome(int descriptor, const char* data, std::size_t size, std::size_t& done) {
    // `_write` takes an unsigned count, so at most 1 GiB goes per call; a 3 GiB text takes at
    // least three calls through the loop in `append`.
    const unsigned chunk = size > 1u << 30 ? 1u << 30 : static_cast<unsigned>(size);
    const int n = _write(descriptor, data, chunk);
    if (n < 0) return errno;
    done = static_cast<std::size_t>(n);
    return 0;
}
int seekTo(int descriptor, std::int64_t offset) { return _lseeki64(descriptor, offset, SEEK_SET) < 0 ? errno : 0; }
int seekToEnd(int descriptor) { return _lseeki64(descriptor, 0, SEEK_END) < 0 ? errno : 0; }
int cutTo(int descriptor, std::int64_t size) { return _chsize_s(descriptor, size); }
int closeDescriptor(int descriptor) { return _close(descriptor) != 0 ? errno : 0; }
int moveFile(const fs::path& from, const fs::path& to, bool replace) {
    if (MoveFileExW(from.c_str(), to.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0)) return 0;
    const DWORD error = GetLastError();
    // Every other failure comes back as EIO, so callers can only tell "target exists" apart.
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? EEXIST : EIO;
}
#else
int openExclusive(const fs::path& path, int& descriptor) {
    // With `O_CREAT | O_EXCL` an existing name fails with EEXIST even when it is a symbolic link,
    // which is never followed; 0666 is narrowed by the process umask.
    descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    return descriptor < 0 ? errno : 0;
}
int openInPlace(const fs::path& path, int& descriptor) {
    // No `O_CREAT`: the device or pipe must already exist.
    descriptor = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    return descriptor < 0 ? errno : 0;
}
int writeSome(int descriptor, const char* data, std::size_t size, std::size_t& done) {
    const ssize_t n = ::write(descriptor, data, size);
    if (n < 0) return errno;
    done = static_cast<std::size_t>(n);
    return 0;
}
int seekTo(int descriptor, std::int64_t offset) { return ::lseek(descriptor, offset, SEEK_SET) < 0 ? errno : 0; }
int seekToEnd(int descriptor) { return ::lseek(descriptor, 0, SEEK_END) < 0 ? errno : 0; }
int cutTo(int descriptor, std::int64_t size) { return ::ftruncate(descriptor, size) != 0 ? errno : 0; }
int closeDescriptor(int descriptor) { return ::close(descriptor) != 0 ? errno : 0; }
int moveFile(const fs::path& from, const fs::path& to, bool replace) {
    // `rename` replaces an existing target in one step.
    if (replace) return ::rename(from.c_str(), to.c_str()) != 0 ? errno : 0;
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // EINVAL or ENOSYS means the kernel or file system lacks the no-replace rename, so the
    // hard-link route below is tried; any other error is final.
    if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
    // A file system without the exclusive rename: a hard link fails where a name exists.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}
#endif

}  // namespace

RecordingPartFile::RecordingPartFile(const fs::path& target) {
    int error = 0;
    // Only EEXIST moves on to the next name; success or any other error ends the loop.
    for (int attempt = 0; attempt < kMostPartNames; ++attempt) {
        path_ = partName(target, attempt);
        error = openExclusive(path_, descriptor_);
        if (error != EEXIST) break;
    }
    // If all 1000 names exist, error is still EEXIST and the message names the last one tried.
    if (error != 0) {
        descriptor_ = -1;
        throw std::system_error(error, std::generic_category(), "cannot create " + path_.string());
    }
}

// The unnamed bool only selects this overload; `inPlace_` is set to true whatever is passed.
RecordingPartFile::RecordingPartFile(const fs::path& device, bool) : path_(device), inPlace_(true) {
    if (const int error = openInPlace(path_, descriptor_); error != 0) {
        descriptor_ = -1;
        throw std::system_error(error, std::generic_category(), "cannot write " + path_.string());
    }
}

RecordingPartFile::~RecordingPartFile() { close(); }

int RecordingPartFile::append(std::string_view text) {
    while (!text.empty()) {
        std::size_t done = 0;
        const int error = writeSome(descriptor_, text.data(), text.size(), done);
        // A write interrupted by a signal is simply retried.
        if (error == EINTR) continue;
        if (error != 0) return error;
        // A write that reports zero bytes would otherwise loop forever.
        if (done == 0) return EIO;
        text.remove_prefix(done);
    }
    return 0;
}

int RecordingPartFile::overwrite(std::int64_t offset, std::string_view text) {
    if (const int error = seekTo(descriptor_, offset); error != 0) return error;
    const int error = append(text);
    // The seek back runs even when the write failed; the write's error wins over the seek's.
    const int back = seekToEnd(descriptor_);
    return error != 0 ? error : back;
}

int RecordingPartFile::truncate(std::int64_t size) {
    if (const int error = cutTo(descriptor_, size); error != 0) return error;
    // Cutting the size does not move the descriptor's position; without the seek, the next append
    // would land past the new end and leave a gap of zeros.
    return seekToEnd(descriptor_);
}

int RecordingPartFile::close() {
    if (descriptor_ < 0) return 0;
    const int descriptor = descriptor_;
    // Cleared before closing, so a second call, such as the destructor's, returns 0 without
    // closing again.
    descriptor_ = -1;
    return closeDescriptor(descriptor);
}

int RecordingPartFile::moveTo(const fs::path& target, bool replace) {
    const int error = moveFile(path_, target, replace);
    // On failure `path_` keeps the part name, so `remove` still finds the file.
    if (error == 0) path_ = target;
    return error;
}

void RecordingPartFile::remove() {
    std::error_code ignored;
    // Errors, including a missing file, are ignored.
    fs::remove(path_, ignored);
}

}  // namespace ravurevare::tool
