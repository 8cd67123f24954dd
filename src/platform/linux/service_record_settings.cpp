#include "platform/linux/service_record_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "common/text.h"

namespace ravurevare::platform {
namespace {

// A settings file holds two short lines; anything much larger is not one.
constexpr std::size_t kLargestFile = 64 * 1024;

struct Setting {
    ServiceRecord record;
    const char* environmentVariable;
    std::string_view fileKey;
};
constexpr Setting kSettings[] = {
    {ServiceRecord::calibration, "RAVUREVARE_CALIBRATION_SUFFIX", "calibration="},
    {ServiceRecord::inspection, "RAVUREVARE_INSPECTION_SUFFIX", "inspection="},
};

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { ::close(fd_); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

struct FileContents {
    SettingsFileState state;
    std::string text;
};

// Anyone else who can read the file knows the passwords, and anyone else who can write it can
// set them: only a regular file private to the user the host runs as is trusted. The checks are
// made on the opened file, so the file cannot be swapped between check and read.
bool isPrivateToUs(const struct stat& info) {
    return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

FileContents readPrivateFile(const std::string& path) {
    // No following of a link, and no blocking on a pipe before the checks have refused it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        const bool absent = errno == ENOENT || errno == ENOTDIR;
        return {absent ? SettingsFileState::absent : SettingsFileState::refused, {}};
    }
    const Descriptor file(fd);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !isPrivateToUs(info)) return {SettingsFileState::refused, {}};

    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return {SettingsFileState::refused, {}};
        if (count == 0) return {SettingsFileState::read, std::move(text)};
        text.append(buffer, static_cast<std::size_t>(count));
        if (text.size() > kLargestFile) return {SettingsFileState::refused, {}};
    }
}

// The rest of the first line that starts with the key, without a final "\r".
std::optional<std::string_view> valueAfter(std::string_view text, std::string_view key) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.starts_with(key)) return line.substr(key.size());
    }
    return std::nullopt;
}

std::string_view environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

std::string defaultServiceRecordSettingsPath() {
    // A relative XDG_CONFIG_HOME is invalid and ignored, as its convention asks.
    const std::string_view config = environmentValue("XDG_CONFIG_HOME");
    if (config.starts_with('/')) return std::string(config) + "/ravurevare/service-records";
    const std::string_view home = environmentValue("HOME");
    if (!home.empty()) return std::string(home) + "/.config/ravurevare/service-records";
    return {};
}

ServiceRecordSettings readServiceRecordSettings(const std::string& path) {
    ServiceRecordSettings settings;
    const FileContents file = readPrivateFile(path);
    settings.file = file.state;
    for (const Setting& setting : kSettings) {
        std::string_view suffix = environmentValue(setting.environmentVariable);
        if (suffix.empty()) suffix = valueAfter(file.text, setting.fileKey).value_or(std::string_view{});
        settings.keys.setSuffix(setting.record, text::fromUtf8(suffix));
    }
    return settings;
}

}  // namespace ravurevare::platform
