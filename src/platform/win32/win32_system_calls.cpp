/*
 * Each call goes to the Windows function of the same name, and the records are translated between
 * the seam's types and the system's. Device-information lists are kept in a map under small
 * numbers that only grow. Each overlapped transfer gets a system OVERLAPPED owned here:
 * startTransfer creates it, keeps it only while the system reports the transfer pending, and
 * GetOverlappedResult frees it once the outcome is final. Where bookkeeping follows a system call,
 * a LastErrorKept comes right after that call, so the caller's GetLastError reads what the call
 * left.
 */
#include "platform/win32/win32_system_calls.h"

// clang-format off: windows.h must come before the headers that build on it.
#include "platform/win32/windows_headers.h"
extern "C" {  // the header declares no C linkage of its own
#include <hidsdi.h>
}
#include <mmsystem.h>
#include <setupapi.h>
// clang-format on

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "platform/win32/win32_handles.h"

namespace ravurevare::platform {

namespace {

// Copies field by field into the system's GUID. The Data4 bytes are copied from the seam's array
// in order.
GUID toSystem(const Guid& guid) {
    GUID result{guid.data1, guid.data2, guid.data3, {}};
    std::copy(std::begin(guid.data4), std::end(guid.data4), std::begin(result.Data4));
    return result;
}

Guid fromSystem(const GUID& guid) {
    Guid result;
    result.data1 = guid.Data1;
    result.data2 = guid.Data2;
    result.data3 = guid.Data3;
    std::copy(std::begin(guid.Data4), std::end(guid.Data4), std::begin(result.data4));
    return result;
}

// Keeps the thread's last error across the bookkeeping that follows a system call, so that the
// caller's GetLastError still sees what the call left.
class LastErrorKept {
public:
    LastErrorKept() : error_(::GetLastError()) {}
    ~LastErrorKept() { ::SetLastError(error_); }
    LastErrorKept(const LastErrorKept&) = delete;
    LastErrorKept& operator=(const LastErrorKept&) = delete;

private:
    DWORD error_;
};

// cbSize is the size of this process's own record, whatever size the caller's record was built
// for. Flags and Reserved go back exactly as SetupDiEnumDeviceInterfaces handed them out, so the
// system sees the interface record it produced.
SP_DEVICE_INTERFACE_DATA toSystem(const DeviceInterfaceData& data) {
    SP_DEVICE_INTERFACE_DATA result{};
    result.cbSize = sizeof result;
    result.InterfaceClassGuid = toSystem(data.interfaceClassGuid);
    result.Flags = data.flags;
    result.Reserved = static_cast<ULONG_PTR>(data.reserved);
    return result;
}

// Hundred-nanosecond intervals per day, and days from 1 January 1601 (the FILETIME epoch) to
// 30 December 1899 (the automation-date epoch).
constexpr double kFileTimeUnitsPerDay = 864000000000.0;
constexpr double kDaysFrom1601To1899 = 109205.0;

}  // namespace

// Defined only in this file. The header holds it through unique_ptr as an incomplete type, which
// works because the destructor below is defined here, where the type is complete.
struct Win32SystemCalls::SystemOverlapped {
    OVERLAPPED record{};
};

Win32SystemCalls::Win32SystemCalls() = default;

// Frees the lists that the caller never destroyed. Their numbers die with this object.
Win32SystemCalls::~Win32SystemCalls() {
    for (const auto& [id, list] : deviceInfoLists_) ::SetupDiDestroyDeviceInfoList(list);
}

Guid Win32SystemCalls::HidD_GetHidGuid() {
    GUID guid;
    ::HidD_GetHidGuid(&guid);
    return fromSystem(guid);
}

// Size must be set before the call. Vendor, product and version are copied out only when the call
// succeeds; on failure the caller's record is left untouched.
bool Win32SystemCalls::HidD_GetAttributes(Handle device, HidAttributes& attributes) {
    HIDD_ATTRIBUTES system{};
    system.Size = sizeof system;
    if (!::HidD_GetAttributes(toHandle(device), &system)) return false;
    attributes.vendorId = system.VendorID;
    attributes.productId = system.ProductID;
    attributes.versionNumber = system.VersionNumber;
    return true;
}

bool Win32SystemCalls::HidD_GetNumInputBuffers(Handle device, std::uint32_t& numberBuffers) {
    ULONG count = 0;
    if (!::HidD_GetNumInputBuffers(toHandle(device), &count)) return false;
    numberBuffers = count;
    return true;
}

bool Win32SystemCalls::HidD_SetNumInputBuffers(Handle device, std::uint32_t numberBuffers) {
    return ::HidD_SetNumInputBuffers(toHandle(device), numberBuffers) != FALSE;
}

// On failure the system's last error is left for the caller. On success the list gets the next
// number: the first list is 1 and the second is 2, and destroying list 1 does not make the number
// 1 free again.
DevInfoList Win32SystemCalls::SetupDiGetClassDevsA(const Guid& classGuid, std::uint32_t flags) {
    const GUID guid = toSystem(classGuid);
    const HDEVINFO list = ::SetupDiGetClassDevsA(&guid, nullptr, nullptr, flags);
    if (list == INVALID_HANDLE_VALUE) return kInvalidDevInfoList;
    const LastErrorKept kept;
    const DevInfoList id = nextDeviceInfoList_++;
    deviceInfoLists_.emplace(id, list);
    return id;
}

bool Win32SystemCalls::SetupDiEnumDeviceInterfaces(DevInfoList list, const Guid& interfaceClassGuid,
                                                   std::uint32_t memberIndex, DeviceInterfaceData& interfaceData) {
    // An unknown or already destroyed number fails with ERROR_INVALID_HANDLE and makes no system
    // call, so the caller handles it like any failed call.
    const auto found = deviceInfoLists_.find(list);
    if (found == deviceInfoLists_.end()) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    const GUID guid = toSystem(interfaceClassGuid);
    SP_DEVICE_INTERFACE_DATA system{};
    system.cbSize = sizeof system;
    // Past the last interface the system fails with ERROR_NO_MORE_ITEMS, which ends the caller's
    // enumeration by index.
    if (!::SetupDiEnumDeviceInterfaces(found->second, nullptr, &guid, memberIndex, &system)) return false;
    interfaceData.interfaceClassGuid = fromSystem(system.InterfaceClassGuid);
    interfaceData.flags = system.Flags;
    // Reserved is kept so the record can be rebuilt unchanged by toSystem when it is passed to the
    // detail call.
    interfaceData.reserved = system.Reserved;
    return true;
}

bool Win32SystemCalls::SetupDiGetDeviceInterfaceDetailA(DevInfoList list, const DeviceInterfaceData& interfaceData,
                                                        std::uint8_t* detail, std::uint32_t detailSize,
                                                        std::uint32_t* requiredSize, DevInfoData* deviceInfo) {
    const auto found = deviceInfoLists_.find(list);
    if (found == deviceInfoLists_.end()) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    SP_DEVICE_INTERFACE_DATA systemInterface = toSystem(interfaceData);
    SP_DEVINFO_DATA systemInfo{};
    systemInfo.cbSize = sizeof systemInfo;

    // The caller's size field holds the 32-bit record's size; the system checks it against the
    // record of its own bitness (5 bytes on 32-bit Windows, 8 on 64-bit). The path follows at
    // the same offset in both.
    static_assert(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) == 4);
    // The first four bytes of the caller's buffer are saved and then overwritten with this
    // system's record size, because the system rejects the caller's size field. The swap is
    // skipped when there is no buffer or the buffer holds fewer than four bytes. In a size query
    // with a null buffer and size 0, the system fails with ERROR_INSUFFICIENT_BUFFER and reports
    // the bytes it needs in `required`.
    std::array<std::uint8_t, 4> callersSize{};
    if (detail != nullptr && detailSize >= callersSize.size()) {
        std::memcpy(callersSize.data(), detail, callersSize.size());
        const DWORD systemSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        std::memcpy(detail, &systemSize, sizeof systemSize);
    }
    DWORD required = 0;
    const BOOL succeeded = ::SetupDiGetDeviceInterfaceDetailA(
        found->second, &systemInterface, reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(detail), detailSize,
        &required, deviceInfo != nullptr ? &systemInfo : nullptr);

    // The caller's size field is put back, so the caller sees its own value there. The path the
    // system wrote after offset 4 is left as it is.
    const LastErrorKept kept;
    if (detail != nullptr && detailSize >= callersSize.size())
        std::memcpy(detail, callersSize.data(), callersSize.size());
    // The required size is reported on failure as well, because a size query needs it.
    if (requiredSize != nullptr) *requiredSize = required;
    // The device-information record is copied out only on success; after a failure the caller's
    // record is left unchanged.
    if (deviceInfo != nullptr && succeeded) {
        deviceInfo->classGuid = fromSystem(systemInfo.ClassGuid);
        deviceInfo->devInst = systemInfo.DevInst;
        deviceInfo->reserved = systemInfo.Reserved;
    }
    return succeeded != FALSE;
}

bool Win32SystemCalls::SetupDiDestroyDeviceInfoList(DevInfoList list) {
    const auto found = deviceInfoLists_.find(list);
    if (found == deviceInfoLists_.end()) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // The entry is erased even when the system's destroy fails, so the number is invalid after
    // either outcome.
    const BOOL destroyed = ::SetupDiDestroyDeviceInfoList(found->second);
    const LastErrorKept kept;
    deviceInfoLists_.erase(found);
    return destroyed != FALSE;
}

Handle Win32SystemCalls::CreateFileA(const std::string& fileName, std::uint32_t desiredAccess,
                                     std::uint32_t shareMode, std::uint32_t creationDisposition,
                                     std::uint32_t flagsAndAttributes) {
    // Passes no security attributes and no template file.
    return fromHandle(::CreateFileA(fileName.c_str(), desiredAccess, shareMode, nullptr, creationDisposition,
                                    flagsAndAttributes, nullptr));
}

bool Win32SystemCalls::CloseHandle(Handle handle) { return ::CloseHandle(toHandle(handle)) != FALSE; }

Handle Win32SystemCalls::CreateEventA(bool manualReset, bool initialState, const std::string& name) {
    // An empty name creates an unnamed event.
    return fromHandle(::CreateEventA(nullptr, manualReset, initialState, name.empty() ? nullptr : name.c_str()));
}

bool Win32SystemCalls::ResetEvent(Handle event) { return ::ResetEvent(toHandle(event)) != FALSE; }

// A transfer that is still in progress keeps its system record here until GetOverlappedResult
// reports that the system has finished with it; one that ended at once needs it no longer.
template <typename Start>
bool Win32SystemCalls::startTransfer(Overlapped* overlapped, Start start) {
    // The record is heap-allocated before the start because the system may keep writing to it
    // after the call returns, while the transfer is still running.
    auto system = std::make_unique<SystemOverlapped>();
    system->record.Offset = overlapped->offset;
    system->record.OffsetHigh = overlapped->offsetHigh;
    system->record.hEvent = toHandle(overlapped->event);
    const BOOL completed = start(&system->record);
    const LastErrorKept kept;
    // The status fields are copied out so that a transfer which ended at once can still be queried
    // later through the caller's copy.
    overlapped->internal = system->record.Internal;
    overlapped->internalHigh = system->record.InternalHigh;
    // Only a pending transfer keeps its record; in every other case the unique_ptr frees it when
    // the function returns.
    if (!completed && ::GetLastError() == ERROR_IO_PENDING) transfers_[overlapped] = std::move(system);
    return completed != FALSE;
}

bool Win32SystemCalls::WriteFile(Handle file, const std::uint8_t* buffer, std::uint32_t bytesToWrite,
                                 std::uint32_t* bytesWritten, Overlapped* overlapped) {
    DWORD written = 0;
    bool completed;
    if (overlapped == nullptr) {
        completed = ::WriteFile(toHandle(file), buffer, bytesToWrite, &written, nullptr) != FALSE;
    } else {
        completed = startTransfer(overlapped, [&](OVERLAPPED* record) {
            return ::WriteFile(toHandle(file), buffer, bytesToWrite, &written, record);
        });
    }
    // The count is whatever the call left. For a pending transfer the real count comes later from
    // GetOverlappedResult.
    if (bytesWritten != nullptr) *bytesWritten = written;
    return completed;
}

bool Win32SystemCalls::ReadFile(Handle file, std::uint8_t* buffer, std::uint32_t bytesToRead,
                                std::uint32_t* bytesRead, Overlapped* overlapped) {
    DWORD read = 0;
    bool completed;
    if (overlapped == nullptr) {
        completed = ::ReadFile(toHandle(file), buffer, bytesToRead, &read, nullptr) != FALSE;
    } else {
        completed = startTransfer(overlapped, [&](OVERLAPPED* record) {
            return ::ReadFile(toHandle(file), buffer, bytesToRead, &read, record);
        });
    }
    if (bytesRead != nullptr) *bytesRead = read;
    return completed;
}

std::uint32_t Win32SystemCalls::WaitForSingleObject(Handle object, std::uint32_t milliseconds) {
    return ::WaitForSingleObject(toHandle(object), milliseconds);
}

std::uint32_t Win32SystemCalls::WaitForMultipleObjects(std::uint32_t count, const Handle* objects,
                                                       std::uint32_t milliseconds) {
    std::array<HANDLE, MAXIMUM_WAIT_OBJECTS> handles{};
    // More than MAXIMUM_WAIT_OBJECTS handles fails at once with WAIT_FAILED and
    // ERROR_INVALID_PARAMETER, and the system is never called.
    if (count > handles.size()) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    for (std::uint32_t i = 0; i < count; ++i) handles[i] = toHandle(objects[i]);
    // With wait-all FALSE, the first signalled object ends the wait, and the result is
    // WAIT_OBJECT_0 plus that object's index.
    return ::WaitForMultipleObjects(count, handles.data(), FALSE, milliseconds);
}

bool Win32SystemCalls::GetOverlappedResult(Handle file, Overlapped& overlapped, std::uint32_t& bytesTransferred,
                                           bool wait) {
    // A transfer that ended when it started has no system record left: its outcome is in the
    // caller's copy of the record's status fields.
    const auto found = transfers_.find(&overlapped);
    OVERLAPPED ended{};
    ended.Internal = overlapped.internal;
    ended.InternalHigh = overlapped.internalHigh;
    ended.hEvent = toHandle(overlapped.event);
    OVERLAPPED& record = found != transfers_.end() ? found->second->record : ended;

    DWORD transferred = 0;
    const BOOL succeeded = ::GetOverlappedResult(toHandle(file), &record, &transferred, wait);
    const LastErrorKept kept;
    bytesTransferred = transferred;
    // The status fields are copied back, so a later call for a transfer that has ended can rebuild
    // the record from them.
    overlapped.internal = record.Internal;
    overlapped.internalHigh = record.InternalHigh;
    // The record is kept only while the result is still ERROR_IO_INCOMPLETE. For example, a poll
    // with wait false on a running read returns FALSE with that error and keeps the record; a
    // later successful call erases it.
    if (found != transfers_.end() && (succeeded || ::GetLastError() != ERROR_IO_INCOMPLETE)) transfers_.erase(found);
    return succeeded != FALSE;
}

bool Win32SystemCalls::CancelIo(Handle file) { return ::CancelIo(toHandle(file)) != FALSE; }

std::uint32_t Win32SystemCalls::FormatMessageA(std::uint32_t flags, std::uint32_t messageId,
                                               std::uint32_t languageId, char* buffer, std::uint32_t size) {
    // Passes no message source and no insert arguments.
    return ::FormatMessageA(flags, nullptr, messageId, languageId, buffer, size, nullptr);
}

std::uint32_t Win32SystemCalls::GetLastError() { return ::GetLastError(); }

void Win32SystemCalls::Sleep(std::uint32_t milliseconds) { ::Sleep(milliseconds); }

std::uint32_t Win32SystemCalls::timeGetTime() { return ::timeGetTime(); }

int Win32SystemCalls::MessageBoxA(const std::string& text, const std::string& caption, std::uint32_t type) {
    return ::MessageBoxA(nullptr, text.c_str(), caption.c_str(), type);
}

// Local time as an automation date: days since 30 December 1899, with the time of day as the
// fraction.
double Win32SystemCalls::Now() {
    FILETIME utc;
    ::GetSystemTimeAsFileTime(&utc);
    FILETIME local;
    ::FileTimeToLocalFileTime(&utc, &local);
    const ULARGE_INTEGER units{{local.dwLowDateTime, local.dwHighDateTime}};
    // The FILETIME units are turned into days since 1601, and then the epoch gap is subtracted.
    // For example, 109206.5 days of units give 1.5, which is noon on 31 December 1899.
    return static_cast<double>(units.QuadPart) / kFileTimeUnitsPerDay - kDaysFrom1601To1899;
}

}  // namespace ravurevare::platform
