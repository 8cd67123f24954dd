// The service-record settings file with any contents: no crash, no undefined behaviour, and
// each record's suffix is the rest of the first line that starts with its key, as documented.

#include <fuzzer/FuzzedDataProvider.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "common/text.h"
#include "platform/linux/service_record_settings.h"

namespace platform = ravurevare::platform;
using ravurevare::ServiceRecord;

namespace {

using ravurevare::fuzz::require;

// The rest of the first line starting with `key`, without a final "\r".
std::optional<std::string> expectedSuffix(std::string_view text, std::string_view key) {
    // Walks the text one line at a time, each line ending at a newline or at the end of the text;
    // the first line that begins with the key wins and later ones are ignored. Example:
    // "x=1\r\ncalibration=AB\r\n" with key "calibration=" skips "x=1", then gives "AB" once the
    // final carriage return is dropped. Empty text gives nullopt.
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // substr clips to the line's length, so a line shorter than the key compares unequal
        // instead of throwing.
        if (line.substr(0, key.size()) == key) return std::string(line.substr(key.size()));
        // After the last line, end is the text's size, so start passes it and the loop ends.
        start = end + 1;
    }
    return std::nullopt;
}

void checkRecord(const ravurevare::ServiceRecordKeys& keys, ServiceRecord record, std::string_view text,
                 std::string_view key) {
    // A missing key and a key with nothing after it both give an empty suffix, and both must count
    // as not configured.
    const std::string suffix = expectedSuffix(text, key).value_or("");
    require(keys.isConfigured(record) == !suffix.empty());
    if (suffix.empty()) return;
    // Appending the suffix to a known operator text gives a case where the answer is fixed:
    // stripping the suffix must leave exactly "Op".
    const std::u16string signedText = u"Op" + ravurevare::text::fromUtf8(suffix);
    const auto before = keys.operatorBeforeSuffix(record, signedText);
    require(before.has_value() && *before == u"Op");
}

// Function-local static so the directory name is still reachable from the atexit handler, which
// takes no arguments.
std::string& settingsDirectory() {
    static std::string directory;
    return directory;
}

// The file goes first, since rmdir refuses a directory that still holds it.
void removeSettingsDirectory() {
    ::unlink((settingsDirectory() + "/service-records").c_str());
    ::rmdir(settingsDirectory().c_str());
}

const std::string& settingsPath() {
    // Built once per process: every input reuses one directory and one file.
    static const std::string path = [] {
        // The environment would take precedence over the file.
        ::unsetenv("RAVUREVARE_CALIBRATION_SUFFIX");
        ::unsetenv("RAVUREVARE_INSPECTION_SUFFIX");
        // mkdtemp fills in the X's in place, so the template must be a writable array.
        char directory[] = "/tmp/ravurevare-settings-fuzz-XXXXXX";
        require(::mkdtemp(directory) != nullptr);
        settingsDirectory() = directory;
        std::atexit(removeSettingsDirectory);
        return settingsDirectory() + "/service-records";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string contents(reinterpret_cast<const char*>(data), size);
    const std::string& path = settingsPath();
    {
        // trunc keeps nothing of a longer earlier input, and the closing brace flushes and closes
        // the file before it is read.
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << contents;
    }
    require(::chmod(path.c_str(), 0600) == 0);
    const platform::ServiceRecordSettings settings = platform::readServiceRecordSettings(path);
    // Any contents up to 64 KiB must be read; larger files may be refused, and then no record is
    // checked.
    require(settings.file == platform::SettingsFileState::read || size > 64 * 1024);
    if (settings.file != platform::SettingsFileState::read) return 0;
    checkRecord(settings.keys, ServiceRecord::calibration, contents, "calibration=");
    checkRecord(settings.keys, ServiceRecord::inspection, contents, "inspection=");
    return 0;
}
