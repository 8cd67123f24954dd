// Reading the service-record keys on a POSIX system: environment first, then a settings file
// that is trusted only when it is private to its owner.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/linux/service_record_settings.h"

namespace ravurevare::platform {
namespace {

namespace fs = std::filesystem;

// Sets or removes an environment variable for the lifetime of the object.
class EnvironmentVariable {
public:
    // Saves the variable's previous value before changing it; a null value unsets the variable,
    // and any other value overwrites it.
    EnvironmentVariable(const char* name, const char* value) : name_(name) {
        // The string returned by getenv may not stay valid after the setenv below, so it is copied
        // into old_ first.
        if (const char* old = ::getenv(name)) old_ = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    // Puts back whatever was there before: the saved value if the variable existed, otherwise
    // unset, so a variable that was absent stays absent after the test.
    ~EnvironmentVariable() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }
    // Not copyable, so only one object restores a given variable when it is destroyed.
    EnvironmentVariable(const EnvironmentVariable&) = delete;
    EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; the string literals passed
    // here do.
    const char* name_;
    std::optional<std::string> old_;
};

// True when the keys take "ABC" + suffix for the record.
bool opens(const ServiceRecordKeys& keys, ServiceRecord record, const std::u16string& suffix) {
    // The call gets "ABC" followed by the suffix, and the check passes only when exactly "ABC"
    // comes back, the part before the suffix; for example, "ABCINS-SUFFIX" must give "ABC".
    return keys.operatorBeforeSuffix(record, u"ABC" + suffix) == std::u16string_view(u"ABC");
}

class ServiceRecordSettingsTest : public ::testing::Test {
protected:
    ServiceRecordSettingsTest() {
        // mkdtemp fills in the six X's in place and creates the directory; fs::path copies the
        // name before pattern goes out of scope.
        char pattern[] = "/tmp/ravurevare-settings-XXXXXX";
        directory = ::mkdtemp(pattern);
        file = directory / "service-records";
    }
    // Removes the temporary directory with every file, link and target a test made in it.
    ~ServiceRecordSettingsTest() override { fs::remove_all(directory); }

    // The stream is a temporary, so it is flushed and closed before the permissions are set; the
    // default replace mode sets the bits exactly, so one loop pass's extra bit does not carry into
    // the next.
    void writeFile(const std::string& content, fs::perms permissions) {
        std::ofstream(file, std::ios::binary) << content;
        fs::permissions(file, permissions);
    }

    // The machine's own settings must not leak into the tests.
    EnvironmentVariable calibrationVariable{"RAVUREVARE_CALIBRATION_SUFFIX", nullptr};
    // Both variables are unset before any test body runs and restored after the fixture's
    // destructor body, in reverse order.
    EnvironmentVariable inspectionVariable{"RAVUREVARE_INSPECTION_SUFFIX", nullptr};
    fs::path directory;
    fs::path file;
};

// 0600, the baseline a settings file needs in order to be read.
constexpr fs::perms kOwnerOnly = fs::perms::owner_read | fs::perms::owner_write;

TEST_F(ServiceRecordSettingsTest, PrivateFileConfiguresBothRecords) {
    // Mixes a comment line, a CRLF line ending and UTF-8 text; the calibration check expects the
    // suffix without the carriage return, decoded to UTF-16.
    writeFile("# service records\ncalibration=Kalibrierung 2026 Ä\r\ninspection=INS-SUFFIX\n", kOwnerOnly);
    const ServiceRecordSettings settings = readServiceRecordSettings(file);
    EXPECT_EQ(settings.file, SettingsFileState::read);
    EXPECT_TRUE(opens(settings.keys, ServiceRecord::calibration, u"Kalibrierung 2026 Ä"));
    EXPECT_TRUE(opens(settings.keys, ServiceRecord::inspection, u"INS-SUFFIX"));
    EXPECT_FALSE(opens(settings.keys, ServiceRecord::inspection, u"Kalibrierung 2026 Ä"));
}

TEST_F(ServiceRecordSettingsTest, FileOthersCouldReadOrWriteIsRefused) {
    using fs::perms;
    // Each bit is added alone to 0600, and any one of them, even execute for others, must get the
    // file refused.
    for (const perms extra : {perms::group_read, perms::others_read, perms::group_write, perms::others_write,
                              perms::others_exec}) {
        SCOPED_TRACE(static_cast<int>(extra));
        writeFile("calibration=CAL\ninspection=INS\n", kOwnerOnly | extra);
        const ServiceRecordSettings settings = readServiceRecordSettings(file);
        EXPECT_EQ(settings.file, SettingsFileState::refused);
        EXPECT_FALSE(settings.keys.isConfigured(ServiceRecord::calibration));
        EXPECT_FALSE(settings.keys.isConfigured(ServiceRecord::inspection));
    }
}

TEST_F(ServiceRecordSettingsTest, LinksAndDirectoriesAreRefused) {
    const fs::path target = directory / "target";
    std::ofstream(target) << "calibration=CAL\n";
    fs::permissions(target, kOwnerOnly);
    // The link points to a private file, yet the link itself is refused, and so is the directory.
    fs::create_symlink(target, file);
    EXPECT_EQ(readServiceRecordSettings(file).file, SettingsFileState::refused);
    EXPECT_EQ(readServiceRecordSettings(directory).file, SettingsFileState::refused);
}

TEST_F(ServiceRecordSettingsTest, NoFileConfiguresNothing) {
    const ServiceRecordSettings settings = readServiceRecordSettings(directory / "missing");
    EXPECT_EQ(settings.file, SettingsFileState::absent);
    EXPECT_FALSE(settings.keys.isConfigured(ServiceRecord::calibration));
    EXPECT_FALSE(settings.keys.isConfigured(ServiceRecord::inspection));
}

TEST_F(ServiceRecordSettingsTest, EnvironmentComesBeforeTheFileRecordByRecord) {
    writeFile("calibration=FILE-CAL\ninspection=FILE-INS\n", kOwnerOnly);
    const EnvironmentVariable calibration("RAVUREVARE_CALIBRATION_SUFFIX", "ENV-CAL");
    // An empty value is a set variable, yet the file's inspection suffix still applies below.
    const EnvironmentVariable inspection("RAVUREVARE_INSPECTION_SUFFIX", "");  // empty: not set
    const ServiceRecordSettings settings = readServiceRecordSettings(file);
    EXPECT_TRUE(opens(settings.keys, ServiceRecord::calibration, u"ENV-CAL"));
    EXPECT_FALSE(opens(settings.keys, ServiceRecord::calibration, u"FILE-CAL"));
    EXPECT_TRUE(opens(settings.keys, ServiceRecord::inspection, u"FILE-INS"));
}

TEST_F(ServiceRecordSettingsTest, DefaultPlaceFollowsTheUsersConfigurationDirectory) {
    const EnvironmentVariable home("HOME", "/home/lab");
    {
        const EnvironmentVariable config("XDG_CONFIG_HOME", "/etc/lab");
        EXPECT_EQ(defaultServiceRecordSettingsPath(), "/etc/lab/ravurevare/service-records");
    }
    // A relative XDG_CONFIG_HOME is passed over, and the path falls back to HOME/.config.
    const EnvironmentVariable relative("XDG_CONFIG_HOME", "relative");
    EXPECT_EQ(defaultServiceRecordSettingsPath(), "/home/lab/.config/ravurevare/service-records");
}

}  // namespace
}  // namespace ravurevare::platform
