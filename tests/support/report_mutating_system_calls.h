#pragma once
// A decorator of the system-call seam that lets a test change every input report on its way to
// the driver: its bytes, and how many arrived. The plate behind it keeps its own timing, so a
// fuzzer or a fault schedule can feed the driver garbage, foreign and short reports at the
// moments a real plate would send. Every other call passes through unchanged.

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "platform/system_calls.h"

namespace ravurevare::testing {

class ReportMutatingSystemCalls final : public platform::SystemCalls {
public:
    // Called for every completed read, with the interface path it was opened by. It may change
    // the bytes (up to `capacity`) and the count that arrived.
    using Mutator = std::function<void(const std::string& path, std::uint8_t* bytes, std::uint32_t& size,
                                       std::uint32_t capacity)>;

    explicit ReportMutatingSystemCalls(platform::SystemCalls& inner) : inner_(inner) {}
    void setMutator(Mutator mutator) { mutator_ = std::move(mutator); }

    platform::Guid HidD_GetHidGuid() override { return inner_.HidD_GetHidGuid(); }
    bool HidD_GetAttributes(platform::Handle device, platform::HidAttributes& attributes) override {
        return inner_.HidD_GetAttributes(device, attributes);
    }
    bool HidD_GetNumInputBuffers(platform::Handle device, std::uint32_t& numberBuffers) override {
        return inner_.HidD_GetNumInputBuffers(device, numberBuffers);
    }
    bool HidD_SetNumInputBuffers(platform::Handle device, std::uint32_t numberBuffers) override {
        return inner_.HidD_SetNumInputBuffers(device, numberBuffers);
    }
    platform::DevInfoList SetupDiGetClassDevsA(const platform::Guid& classGuid, std::uint32_t flags) override {
        return inner_.SetupDiGetClassDevsA(classGuid, flags);
    }
    bool SetupDiEnumDeviceInterfaces(platform::DevInfoList list, const platform::Guid& interfaceClassGuid,
                                     std::uint32_t memberIndex, platform::DeviceInterfaceData& interfaceData) override {
        return inner_.SetupDiEnumDeviceInterfaces(list, interfaceClassGuid, memberIndex, interfaceData);
    }
    bool SetupDiGetDeviceInterfaceDetailA(platform::DevInfoList list, const platform::DeviceInterfaceData& interfaceData,
                                          std::uint8_t* detail, std::uint32_t detailSize, std::uint32_t* requiredSize,
                                          platform::DevInfoData* deviceInfo) override {
        return inner_.SetupDiGetDeviceInterfaceDetailA(list, interfaceData, detail, detailSize, requiredSize,
                                                       deviceInfo);
    }
    bool SetupDiDestroyDeviceInfoList(platform::DevInfoList list) override {
        return inner_.SetupDiDestroyDeviceInfoList(list);
    }
    platform::Handle CreateFileA(const std::string& fileName, std::uint32_t desiredAccess, std::uint32_t shareMode,
                                 std::uint32_t creationDisposition, std::uint32_t flagsAndAttributes) override;
    bool CloseHandle(platform::Handle handle) override;
    platform::Handle CreateEventA(bool manualReset, bool initialState, const std::string& name) override {
        return inner_.CreateEventA(manualReset, initialState, name);
    }
    bool ResetEvent(platform::Handle event) override { return inner_.ResetEvent(event); }
    bool WriteFile(platform::Handle file, const std::uint8_t* buffer, std::uint32_t bytesToWrite,
                   std::uint32_t* bytesWritten, platform::Overlapped* overlapped) override {
        return inner_.WriteFile(file, buffer, bytesToWrite, bytesWritten, overlapped);
    }
    bool ReadFile(platform::Handle file, std::uint8_t* buffer, std::uint32_t bytesToRead, std::uint32_t* bytesRead,
                  platform::Overlapped* overlapped) override;
    std::uint32_t WaitForSingleObject(platform::Handle object, std::uint32_t milliseconds) override {
        return inner_.WaitForSingleObject(object, milliseconds);
    }
    std::uint32_t WaitForMultipleObjects(std::uint32_t count, const platform::Handle* objects,
                                         std::uint32_t milliseconds) override {
        return inner_.WaitForMultipleObjects(count, objects, milliseconds);
    }
    bool GetOverlappedResult(platform::Handle file, platform::Overlapped& overlapped, std::uint32_t& bytesTransferred,
                             bool wait) override;
    bool CancelIo(platform::Handle file) override { return inner_.CancelIo(file); }
    std::uint32_t FormatMessageA(std::uint32_t flags, std::uint32_t messageId, std::uint32_t languageId, char* buffer,
                                 std::uint32_t size) override {
        return inner_.FormatMessageA(flags, messageId, languageId, buffer, size);
    }
    std::uint32_t GetLastError() override { return inner_.GetLastError(); }
    void Sleep(std::uint32_t milliseconds) override { inner_.Sleep(milliseconds); }
    std::uint32_t timeGetTime() override { return inner_.timeGetTime(); }
    int MessageBoxA(const std::string& text, const std::string& caption, std::uint32_t type) override {
        return inner_.MessageBoxA(text, caption, type);
    }
    double Now() override { return inner_.Now(); }

private:
    struct PendingRead {
        platform::Handle file;
        std::uint8_t* buffer;
        std::uint32_t capacity;
    };

    void mutate(platform::Handle file, std::uint8_t* buffer, std::uint32_t& size, std::uint32_t capacity);

    platform::SystemCalls& inner_;
    Mutator mutator_;
    std::map<platform::Handle, std::string> paths_;
    std::map<const platform::Overlapped*, PendingRead> pending_;
};

}  // namespace ravurevare::testing
