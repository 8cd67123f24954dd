#pragma once
// The seam's backend on Windows: each call is the real system call of the same name. What this
// class adds is only the translation between the seam's fixed-size records and the system's:
//  - handles: the seam's 32-bit values are sign-extended to HANDLE and back (the system keeps
//    kernel handles within 32 bits, so nothing is lost on 64-bit Windows);
//  - device-information lists are pointers, not kernel handles: they are numbered here;
//  - the interface, device-information and interface-detail records get the sizes that this
//    bitness of the system expects (the transport always passes the 32-bit sizes 28 and 5);
//  - each overlapped transfer gets a system OVERLAPPED record of its own, kept here from the
//    start of the transfer until the system has finished with it.

#include <map>
#include <memory>

#include "platform/system_calls.h"

namespace ravurevare::platform {

class Win32SystemCalls final : public SystemCalls {
public:
    Win32SystemCalls();
    ~Win32SystemCalls() override;
    Win32SystemCalls(const Win32SystemCalls&) = delete;
    Win32SystemCalls& operator=(const Win32SystemCalls&) = delete;

    Guid HidD_GetHidGuid() override;
    bool HidD_GetAttributes(Handle device, HidAttributes& attributes) override;
    bool HidD_GetNumInputBuffers(Handle device, std::uint32_t& numberBuffers) override;
    bool HidD_SetNumInputBuffers(Handle device, std::uint32_t numberBuffers) override;
    DevInfoList SetupDiGetClassDevsA(const Guid& classGuid, std::uint32_t flags) override;
    bool SetupDiEnumDeviceInterfaces(DevInfoList list, const Guid& interfaceClassGuid,
                                     std::uint32_t memberIndex, DeviceInterfaceData& interfaceData) override;
    bool SetupDiGetDeviceInterfaceDetailA(DevInfoList list, const DeviceInterfaceData& interfaceData,
                                          std::uint8_t* detail, std::uint32_t detailSize,
                                          std::uint32_t* requiredSize, DevInfoData* deviceInfo) override;
    bool SetupDiDestroyDeviceInfoList(DevInfoList list) override;
    Handle CreateFileA(const std::string& fileName, std::uint32_t desiredAccess, std::uint32_t shareMode,
                       std::uint32_t creationDisposition, std::uint32_t flagsAndAttributes) override;
    bool CloseHandle(Handle handle) override;
    Handle CreateEventA(bool manualReset, bool initialState, const std::string& name) override;
    bool ResetEvent(Handle event) override;
    bool WriteFile(Handle file, const std::uint8_t* buffer, std::uint32_t bytesToWrite,
                   std::uint32_t* bytesWritten, Overlapped* overlapped) override;
    bool ReadFile(Handle file, std::uint8_t* buffer, std::uint32_t bytesToRead, std::uint32_t* bytesRead,
                  Overlapped* overlapped) override;
    std::uint32_t WaitForSingleObject(Handle object, std::uint32_t milliseconds) override;
    std::uint32_t WaitForMultipleObjects(std::uint32_t count, const Handle* objects,
                                         std::uint32_t milliseconds) override;
    bool GetOverlappedResult(Handle file, Overlapped& overlapped, std::uint32_t& bytesTransferred,
                             bool wait) override;
    bool CancelIo(Handle file) override;
    std::uint32_t FormatMessageA(std::uint32_t flags, std::uint32_t messageId, std::uint32_t languageId,
                                 char* buffer, std::uint32_t size) override;
    std::uint32_t GetLastError() override;
    void Sleep(std::uint32_t milliseconds) override;
    std::uint32_t timeGetTime() override;
    int MessageBoxA(const std::string& text, const std::string& caption, std::uint32_t type) override;
    double Now() override;

private:
    struct SystemOverlapped;
    template <typename Start>
    bool startTransfer(Overlapped* overlapped, Start start);

    std::map<DevInfoList, void*> deviceInfoLists_;
    DevInfoList nextDeviceInfoList_ = 1;
    // Keyed by the caller's record, which stays valid until its transfer has ended.
    std::map<const Overlapped*, std::unique_ptr<SystemOverlapped>> transfers_;
};

}  // namespace ravurevare::platform
