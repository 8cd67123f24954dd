#pragma once
// The system-call seam. Every operating-system service that the transport needs is one virtual
// function here, named and shaped after the Windows call it stands for, so that the transport
// logic (path extraction, input-buffer negotiation, buffer sizing, timeout handling) is written
// once and runs unchanged over Windows, over Linux hidraw and over the simulated plates.
//
// Conventions that every backend keeps:
//  - Handles are 32-bit; -1 is the invalid handle and 0 means "no event".
//  - A call that fails sets the calling thread's last error, which GetLastError returns until
//    the next call.
//  - An overlapped transfer started with ReadFile/WriteFile keeps using the caller's buffer and
//    Overlapped record until it has ended (completed, failed or been cancelled and reaped).

#include <chrono>
#include <cstdint>
#include <string>

namespace ravurevare::platform {

using Handle = std::int32_t;
inline constexpr Handle kInvalidHandle = -1;

// Device-information list handle of the device installation functions.
using DevInfoList = std::int32_t;
inline constexpr DevInfoList kInvalidDevInfoList = -1;

struct Guid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::uint8_t data4[8] = {};
    friend bool operator==(const Guid&, const Guid&) = default;
};

// SP_DEVICE_INTERFACE_DATA: the component fills cbSize (28) and passes it back untouched.
struct DeviceInterfaceData {
    std::uint32_t cbSize = 0;
    Guid interfaceClassGuid;
    std::uint32_t flags = 0;
    std::uintptr_t reserved = 0;
};

// SP_DEVINFO_DATA: only passed through.
struct DevInfoData {
    std::uint32_t cbSize = 0;
    Guid classGuid;
    std::uint32_t devInst = 0;
    std::uintptr_t reserved = 0;
};

// HIDD_ATTRIBUTES.
struct HidAttributes {
    std::uint32_t size = 0;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t versionNumber = 0;
};

// OVERLAPPED: one record per transfer; the backend keeps its own bookkeeping in `internal`.
struct Overlapped {
    std::uintptr_t internal = 0;
    std::uintptr_t internalHigh = 0;
    std::uint32_t offset = 0;
    std::uint32_t offsetHigh = 0;
    Handle event = 0;
    // When the report that completed a read reached the host, on monotonicMicros()'s clock, for
    // backends that know it; -1 when they do not (the transport then takes the completion's time).
    std::int64_t arrivalMicros = -1;
};

// Values of the Windows calls that the transport passes or compares, named after the Windows
// constants they stand for (kWaitTimeout is WAIT_TIMEOUT): not the macro names themselves, so
// this header and <windows.h> can be read in either order.
namespace win {
inline constexpr std::uint32_t kDigcfPresent = 0x2;
inline constexpr std::uint32_t kDigcfDeviceinterface = 0x10;
inline constexpr std::uint32_t kGenericRead = 0x80000000u;
inline constexpr std::uint32_t kGenericWrite = 0x40000000u;
inline constexpr std::uint32_t kFileShareRead = 0x1;
inline constexpr std::uint32_t kFileShareWrite = 0x2;
inline constexpr std::uint32_t kOpenExisting = 3;
inline constexpr std::uint32_t kFileFlagOverlapped = 0x40000000u;
inline constexpr std::uint32_t kFormatMessageFromSystem = 0x1000;
inline constexpr std::uint32_t kWaitObject0 = 0;
inline constexpr std::uint32_t kWaitTimeout = 258;
inline constexpr std::uint32_t kWaitFailed = 0xFFFFFFFFu;
inline constexpr std::uint32_t kMbOk = 0x0;
inline constexpr std::uint32_t kMbIconexclamation = 0x30;

inline constexpr std::uint32_t kErrorSuccess = 0;
inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorInvalidHandle = 6;
inline constexpr std::uint32_t kErrorGenFailure = 31;
inline constexpr std::uint32_t kErrorInvalidParameter = 87;
inline constexpr std::uint32_t kErrorInsufficientBuffer = 122;
inline constexpr std::uint32_t kErrorNoMoreItems = 259;
inline constexpr std::uint32_t kErrorOperationAborted = 995;
inline constexpr std::uint32_t kErrorIoIncomplete = 996;
inline constexpr std::uint32_t kErrorIoPending = 997;
inline constexpr std::uint32_t kErrorDeviceNotConnected = 1167;
}  // namespace win

class SystemCalls {
public:
    virtual ~SystemCalls() = default;

    // hid.dll
    virtual Guid HidD_GetHidGuid() = 0;
    virtual bool HidD_GetAttributes(Handle device, HidAttributes& attributes) = 0;
    virtual bool HidD_GetNumInputBuffers(Handle device, std::uint32_t& numberBuffers) = 0;
    virtual bool HidD_SetNumInputBuffers(Handle device, std::uint32_t numberBuffers) = 0;

    // setupapi.dll
    virtual DevInfoList SetupDiGetClassDevsA(const Guid& classGuid, std::uint32_t flags) = 0;
    virtual bool SetupDiEnumDeviceInterfaces(DevInfoList list, const Guid& interfaceClassGuid,
                                             std::uint32_t memberIndex,
                                             DeviceInterfaceData& interfaceData) = 0;
    // With `detail` null (and size 0) only `requiredSize` is filled. The detail record is the
    // ANSI SP_DEVICE_INTERFACE_DETAIL_DATA_A as bytes: a 32-bit size field, then the path as a
    // NUL-terminated ANSI string.
    virtual bool SetupDiGetDeviceInterfaceDetailA(DevInfoList list,
                                                  const DeviceInterfaceData& interfaceData,
                                                  std::uint8_t* detail, std::uint32_t detailSize,
                                                  std::uint32_t* requiredSize,
                                                  DevInfoData* deviceInfo) = 0;
    virtual bool SetupDiDestroyDeviceInfoList(DevInfoList list) = 0;

    // kernel32
    virtual Handle CreateFileA(const std::string& fileName, std::uint32_t desiredAccess,
                               std::uint32_t shareMode, std::uint32_t creationDisposition,
                               std::uint32_t flagsAndAttributes) = 0;
    virtual bool CloseHandle(Handle handle) = 0;
    virtual Handle CreateEventA(bool manualReset, bool initialState, const std::string& name) = 0;
    virtual bool ResetEvent(Handle event) = 0;
    // With `overlapped` null the transfer is synchronous.
    virtual bool WriteFile(Handle file, const std::uint8_t* buffer, std::uint32_t bytesToWrite,
                           std::uint32_t* bytesWritten, Overlapped* overlapped) = 0;
    virtual bool ReadFile(Handle file, std::uint8_t* buffer, std::uint32_t bytesToRead,
                          std::uint32_t* bytesRead, Overlapped* overlapped) = 0;
    virtual std::uint32_t WaitForSingleObject(Handle object, std::uint32_t milliseconds) = 0;
    // Waits until one of the objects is signalled (kWaitObject0 + its index; the lowest index
    // when several are) or the time is up (kWaitTimeout). At most 64 objects.
    virtual std::uint32_t WaitForMultipleObjects(std::uint32_t count, const Handle* objects,
                                                 std::uint32_t milliseconds) = 0;
    virtual bool GetOverlappedResult(Handle file, Overlapped& overlapped,
                                     std::uint32_t& bytesTransferred, bool wait) = 0;
    virtual bool CancelIo(Handle file) = 0;
    // Writes the system's message text for `messageId` into `buffer` (at most `size` chars,
    // NUL-terminated) and returns its length without the NUL, or 0 when there is none.
    virtual std::uint32_t FormatMessageA(std::uint32_t flags, std::uint32_t messageId,
                                         std::uint32_t languageId, char* buffer,
                                         std::uint32_t size) = 0;
    virtual std::uint32_t GetLastError() = 0;
    virtual void Sleep(std::uint32_t milliseconds) = 0;

    // winmm.dll: milliseconds since an arbitrary start, wrapping at 2^32.
    virtual std::uint32_t timeGetTime() = 0;
    // Microseconds of a monotonic clock, the one that reports are stamped with on arrival.
    virtual std::int64_t monotonicMicros() {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    // user32: a modal box; backends without one hand the same text to their reporter.
    virtual int MessageBoxA(const std::string& text, const std::string& caption,
                            std::uint32_t type) = 0;

    // The current local date and time as an automation date (days since 30 December 1899).
    virtual double Now() = 0;
};

}  // namespace ravurevare::platform
