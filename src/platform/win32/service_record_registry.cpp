#include "platform/win32/service_record_registry.h"

// clang-format off: windows.h must come before the headers that build on it.
#include "platform/win32/windows_headers.h"
#include <aclapi.h>
// clang-format on

#include <optional>
#include <vector>

#include "platform/win32/registry_key.h"

namespace ravurevare::platform {
namespace {

// A value holds one short line; anything much larger is not a suffix.
constexpr DWORD kLargestValueBytes = 64 * 1024;

struct Setting {
    ServiceRecord record;
    const wchar_t* valueName;
};
constexpr Setting kSettings[] = {
    {ServiceRecord::calibration, L"calibration"},
    {ServiceRecord::inspection, L"inspection"},
};

// Rights that let a trustee change what the key says, or who may change it.
constexpr ACCESS_MASK kChangeRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC |
                                      WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

class SecurityDescriptor {
public:
    ~SecurityDescriptor() { ::LocalFree(descriptor_); }
    PSECURITY_DESCRIPTOR* receive() { return &descriptor_; }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

bool isWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) {
    BYTE buffer[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof buffer;
    return ::CreateWellKnownSid(type, nullptr, buffer, &size) && ::EqualSid(sid, buffer);
}

bool isAdministration(PSID sid) {
    return sid != nullptr && (isWellKnown(sid, WinBuiltinAdministratorsSid) || isWellKnown(sid, WinLocalSystemSid));
}

// An entry that applies to the key itself and could let someone else change it. Entries that
// only pass on to subkeys do not apply; entries of kinds this check does not read are taken to
// allow anything.
bool letsOthersChange(const ACE_HEADER& header) {
    if (header.AceFlags & INHERIT_ONLY_ACE) return false;
    if (header.AceType == ACCESS_DENIED_ACE_TYPE) return false;
    if (header.AceType != ACCESS_ALLOWED_ACE_TYPE) return true;
    const auto& allowed = reinterpret_cast<const ACCESS_ALLOWED_ACE&>(header);
    if ((allowed.Mask & kChangeRights) == 0) return false;
    return !isAdministration(const_cast<DWORD*>(&allowed.SidStart));
}

bool onlyAdministrationMayChange(HKEY key) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    SecurityDescriptor descriptor;
    if (::GetSecurityInfo(key, SE_REGISTRY_KEY, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                          nullptr, &dacl, nullptr, descriptor.receive()) != ERROR_SUCCESS)
        return false;
    // The owner may always rewrite the access list; no list at all lets everyone in.
    if (!isAdministration(owner) || dacl == nullptr) return false;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!::GetAce(dacl, i, &entry)) return false;
        if (letsOthersChange(*static_cast<const ACE_HEADER*>(entry))) return false;
    }
    return true;
}

// The string value, or nothing when it is absent or not a string; its end at the first NUL.
std::optional<std::u16string> readString(HKEY key, const wchar_t* name) {
    DWORD type = 0;
    DWORD size = 0;
    if (::RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ ||
        size > kLargestValueBytes)
        return std::nullopt;
    std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, L'\0');
    if (::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return std::nullopt;
    return std::u16string(reinterpret_cast<const char16_t*>(data.data()));
}

}  // namespace

std::wstring defaultServiceRecordSettingsKey() { return L"SOFTWARE\\RAVUREVARE\\ServiceRecords"; }

ServiceRecordSettings readServiceRecordSettings(const std::wstring& subKey) {
    ServiceRecordSettings settings;
    RegistryKey key;
    const LSTATUS opened = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey.c_str(), 0,
                                           KEY_QUERY_VALUE | READ_CONTROL | KEY_WOW64_64KEY, key.receive());
    if (opened == ERROR_FILE_NOT_FOUND) return settings;
    if (opened != ERROR_SUCCESS || !onlyAdministrationMayChange(key.get())) {
        settings.key = SettingsKeyState::refused;
        return settings;
    }
    settings.key = SettingsKeyState::read;
    for (const Setting& setting : kSettings)
        settings.keys.setSuffix(setting.record, readString(key.get(), setting.valueName).value_or(u""));
    return settings;
}

}  // namespace ravurevare::platform
