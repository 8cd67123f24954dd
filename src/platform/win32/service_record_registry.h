#pragma once
// Where a Windows installation keeps the suffixes that open the plate's service-date lets: two
// string values of one key under HKEY_LOCAL_MACHINE,
//     HKEY_LOCAL_MACHINE\SOFTWARE\RAVUREVARE\ServiceRecords
//         calibration   REG_SZ   <suffix>
//         inspection    REG_SZ   <suffix>
// read from the 64-bit view of the registry by both builds, so a 32-bit and a 64-bit host see
// the same suffixes. An empty or missing value configures nothing for its record.
//
// The suffixes are passwords, so the key is trusted only when no one but the administrators
// and the system can change it: its owner must be one of them, and no entry of its access list
// that applies to the key may grant anyone else the right to set values, create subkeys,
// delete it or change its security. A refused key configures nothing. A record with no suffix
// cannot have its date changed.
//
// Nothing is read from the environment: on Windows the suffixes belong to the machine's
// administrators, not to whoever starts the host.

#include <string>

#include "common/service_record_keys.h"

namespace ravurevare::platform {

enum class SettingsKeyState {
    absent,   // no such key
    read,     // its suffixes, if any, were taken
    refused,  // it exists but others than the administrators may change it, or it cannot be read
};

struct ServiceRecordSettings {
    ServiceRecordKeys keys;
    SettingsKeyState key = SettingsKeyState::absent;
};

// The default key, relative to HKEY_LOCAL_MACHINE.
std::wstring defaultServiceRecordSettingsKey();

// The keys that the key `subKey` of HKEY_LOCAL_MACHINE configures.
ServiceRecordSettings readServiceRecordSettings(const std::wstring& subKey);

}  // namespace ravurevare::platform
