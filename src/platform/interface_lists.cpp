/*
 * Keeps each made list's paths under a handle and answers enumeration and detail requests from
 * them; enumerate() stores the member index in the interface data's reserved field, which path()
 * reads back.
 */
#include "platform/interface_lists.h"

#include <cstring>

namespace ravurevare::platform {

using namespace win;

namespace {
constexpr std::uint32_t kDetailFixedSize = 5;  // size field of the ANSI detail record
constexpr std::uint32_t kErrorInvalidUserBuffer = 1784;
constexpr std::uint32_t kSpintActive = 1;
}  // namespace

DevInfoList InterfaceLists::add(std::vector<std::string> paths) {
    const DevInfoList list = next_;
    // Handles step by 4 from 0x1000 (0x1000, 0x1004, …) and are never reused after remove().
    next_ += 4;
    lists_[list] = std::move(paths);
    return list;
}

bool InterfaceLists::remove(DevInfoList list) { return lists_.erase(list) != 0; }

std::uint32_t InterfaceLists::enumerate(DevInfoList list, const Guid& interfaceClassGuid, std::uint32_t memberIndex,
                                        DeviceInterfaceData& interfaceData) const {
    const auto it = lists_.find(list);
    if (it == lists_.end()) return kErrorInvalidHandle;
    // An index past the last path ends the enumeration with kErrorNoMoreItems; the GUID given is
    // echoed, not checked.
    if (memberIndex >= it->second.size()) return kErrorNoMoreItems;
    interfaceData.interfaceClassGuid = interfaceClassGuid;
    interfaceData.flags = kSpintActive;
    interfaceData.reserved = memberIndex;
    return kErrorSuccess;
}

const std::string* InterfaceLists::path(DevInfoList list, const DeviceInterfaceData& interfaceData) const {
    const auto it = lists_.find(list);
    if (it == lists_.end() || interfaceData.reserved >= it->second.size()) return nullptr;
    return &it->second[interfaceData.reserved];
}

std::uint32_t fillInterfaceDetail(const std::string& path, std::uint8_t* detail, std::uint32_t detailSize,
                                  std::uint32_t* requiredSize) {
    // A 4-byte size field, the path and its terminating NUL: "ab" needs 7.
    const auto required = static_cast<std::uint32_t>(4 + path.size() + 1);
    if (requiredSize) *requiredSize = required;
    if (!detail || detailSize < required) return kErrorInsufficientBuffer;
    std::uint32_t sizeField = 0;
    // The caller must have set the record's size field, read little-endian, to kDetailFixedSize
    // before the path is copied.
    for (int i = 0; i < 4; ++i) sizeField |= std::uint32_t{detail[i]} << (8 * i);
    if (sizeField != kDetailFixedSize) return kErrorInvalidUserBuffer;
    std::memcpy(detail + 4, path.c_str(), path.size() + 1);
    return kErrorSuccess;
}

}  // namespace ravurevare::platform
