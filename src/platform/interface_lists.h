#pragma once
// The device-information lists of the backends that build them themselves (every backend but
// Windows): each list is the interface paths present when it was made, in the system's order,
// handed out by index as SetupDiEnumDeviceInterfaces and SetupDiGetDeviceInterfaceDetailA do.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/system_calls.h"

namespace ravurevare::platform {

// The HID interface class GUID that these backends hand out and accept.
inline constexpr Guid kHidInterfaceGuid = {0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

class InterfaceLists {
public:
    DevInfoList add(std::vector<std::string> paths);
    bool contains(DevInfoList list) const { return lists_.count(list) != 0; }
    bool remove(DevInfoList list);

    // SetupDiEnumDeviceInterfaces: kErrorSuccess, or the error the call sets.
    std::uint32_t enumerate(DevInfoList list, const Guid& interfaceClassGuid, std::uint32_t memberIndex,
                            DeviceInterfaceData& interfaceData) const;
    // The path of an enumerated interface; null for an unknown list or member.
    const std::string* path(DevInfoList list, const DeviceInterfaceData& interfaceData) const;

private:
    std::map<DevInfoList, std::vector<std::string>> lists_;
    DevInfoList next_ = 0x1000;
};

// Writes `path` into the ANSI detail record as SetupDiGetDeviceInterfaceDetailA does, after
// setting `requiredSize`: kErrorSuccess, or the error the call sets.
std::uint32_t fillInterfaceDetail(const std::string& path, std::uint8_t* detail, std::uint32_t detailSize,
                                  std::uint32_t* requiredSize);

}  // namespace ravurevare::platform
