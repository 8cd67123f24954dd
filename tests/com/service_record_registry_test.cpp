// The service-record suffixes from the registry: taken only from a key that no one but the
// administrators and the system can change. Each case writes a key of its own under
// HKEY_LOCAL_MACHINE with the security that the case describes.

#include "platform/win32/service_record_registry.h"

// clang-format off: windows.h must come before the headers that build on it.
#include "platform/win32/windows_headers.h"
#include <sddl.h>
// clang-format on

#include <gtest/gtest.h>

#include <cctype>
#include <cwchar>
#include <string>

#include "platform/win32/registry_key.h"

namespace ravurevare::platform {
namespace {

const std::wstring kTestRoot = L"SOFTWARE\\RAVUREVARE-tests";

class TestKey {
public:
    // A new key, with the values and the security (a security descriptor in SDDL) given. Its
    // name is the process's own: a key left behind by an aborted run may refuse to be reused.
    explicit TestKey(const wchar_t* sddl)
        : path_(kTestRoot + L"\\" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(++created_)) {
        const LSTATUS created = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, path_.c_str(), 0, nullptr, 0,
                                                  KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, key_.receive(), nullptr);
        EXPECT_EQ(created, ERROR_SUCCESS);
        setString(L"calibration", L"CAL-SUFFIX");
        setString(L"inspection", L"");
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        EXPECT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor,
                                                                           nullptr))
            << "SDDL " << std::string(sddl, sddl + std::wcslen(sddl));
        EXPECT_EQ(::RegSetKeySecurity(key_.get(), OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, descriptor),
                  ERROR_SUCCESS);
        ::LocalFree(descriptor);
    }
    ~TestKey() {
        // The handle was opened with every right before the security changed: it may still
        // give the key back to the administrators, so that it can be deleted.
        PSECURITY_DESCRIPTOR open = nullptr;
        ::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;KA;;;BA)", SDDL_REVISION_1, &open, nullptr);
        ::RegSetKeySecurity(key_.get(), DACL_SECURITY_INFORMATION, open);
        ::LocalFree(open);
        key_ = RegistryKey();
        ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, path_.c_str());
    }
    const std::wstring& path() const { return path_; }

private:
    void setString(const wchar_t* name, const wchar_t* value) {
        ::RegSetValueExW(key_.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                         static_cast<DWORD>((std::wcslen(value) + 1) * sizeof(wchar_t)));
    }
    static inline int created_ = 0;
    std::wstring path_;
    RegistryKey key_;
};

TEST(ServiceRecordRegistry, AnAbsentKeyConfiguresNothing) {
    const ServiceRecordSettings settings = readServiceRecordSettings(kTestRoot + L"\\no-such-key");
    EXPECT_EQ(settings.key, SettingsKeyState::absent);
    EXPECT_FALSE(settings.keys.isConfigured(ServiceRecord::calibration));
    EXPECT_FALSE(settings.keys.isConfigured(ServiceRecord::inspection));
}

TEST(ServiceRecordRegistry, TheDefaultKeyIsUnderTheProductsSoftwareKey) {
    EXPECT_EQ(defaultServiceRecordSettingsKey(), L"SOFTWARE\\RAVUREVARE\\ServiceRecords");
}

// BA = administrators, SY = the system, WD = everyone, BU = users; KA = all key rights,
// KR = read, 0x2 = set value, 0x4 = create subkey, WD/WO in a mask = change security/owner;
// IO = inherit only (passes to subkeys, does not apply to the key itself).
struct SecurityCase {
    const char* what;
    const wchar_t* sddl;
    SettingsKeyState expected;
};

class ServiceRecordKeySecurity : public testing::TestWithParam<SecurityCase> {};

TEST_P(ServiceRecordKeySecurity, DecidesWhetherTheSuffixesAreTrusted) {
    const SecurityCase& c = GetParam();
    const TestKey key(c.sddl);
    const ServiceRecordSettings settings = readServiceRecordSettings(key.path());
    EXPECT_EQ(settings.key, c.expected);
    const bool trusted = c.expected == SettingsKeyState::read;
    EXPECT_EQ(settings.keys.isConfigured(ServiceRecord::calibration), trusted);
    // An empty value configures nothing, whatever the key's security.
    EXPECT_FALSE(settings.keys.isConfigured(ServiceRecord::inspection));
    if (trusted) {
        const auto name = settings.keys.operatorBeforeSuffix(ServiceRecord::calibration, u"J. DoeCAL-SUFFIX");
        ASSERT_TRUE(name.has_value());
        EXPECT_EQ(*name, u"J. Doe");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServiceRecordKeySecurity,
    testing::Values(
        SecurityCase{"only administrators and the system", L"O:BAD:P(A;;KA;;;BA)(A;;KA;;;SY)", SettingsKeyState::read},
        SecurityCase{"everyone may read", L"O:BAD:P(A;;KA;;;BA)(A;;KR;;;WD)", SettingsKeyState::read},
        SecurityCase{"everyone's write only passes to subkeys", L"O:BAD:P(A;;KA;;;BA)(A;CIIO;KA;;;WD)",
                     SettingsKeyState::read},
        SecurityCase{"users are denied setting values", L"O:BAD:P(D;;0x2;;;BU)(A;;KA;;;BA)", SettingsKeyState::read},
        SecurityCase{"users may set values", L"O:BAD:P(A;;KA;;;BA)(A;;0x2;;;BU)", SettingsKeyState::refused},
        SecurityCase{"everyone may create subkeys", L"O:BAD:P(A;;KA;;;BA)(A;;0x4;;;WD)", SettingsKeyState::refused},
        SecurityCase{"everyone may change the security", L"O:BAD:P(A;;KA;;;BA)(A;;WD;;;WD)",
                     SettingsKeyState::refused},
        SecurityCase{"everyone has all rights", L"O:BAD:P(A;;KA;;;BA)(A;;KA;;;WD)", SettingsKeyState::refused},
        SecurityCase{"no access list at all", L"O:BAD:NO_ACCESS_CONTROL", SettingsKeyState::refused},
        SecurityCase{"owned by the users", L"O:BUD:P(A;;KA;;;BA)", SettingsKeyState::refused}),
    [](const testing::TestParamInfo<SecurityCase>& info) {
        std::string name;
        for (const char* p = info.param.what; *p; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        return name;
    });

}  // namespace
}  // namespace ravurevare::platform
