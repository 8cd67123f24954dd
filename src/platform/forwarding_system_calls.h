/*
 * Holds a reference to the wrapped backend and answers each SystemCalls method by calling the same
 * method on it with the same arguments, returning its result; out-parameters and buffers go
 * through as the caller's own references and pointers, so the wrapped backend writes straight into
 * them. A derived decorator overrides a method, looks at or changes its arguments or result, and
 * reaches the wrapped backend through inner(); the wrapped backend may itself be a decorator, so
 * decorators stack.
 */
#pragma once
// A decorator of the system-call seam that passes every call on to another backend unchanged.
// Decorators (a protocol trace, a test's report changes) derive from it and override only the
// calls they look at; a call added to the seam is then forwarded by all of them.

#include "platform/system_calls.h"

namespace ravurevare::platform {

class ForwardingSystemCalls : public SystemCalls {
public:
    // The wrapped backend is bound once and not owned, so it must outlive this object; explicit
    // keeps a plain backend from being wrapped by an implicit conversion.
    explicit ForwardingSystemCalls(SystemCalls& inner) : inner_(inner) {}

    Guid HidD_GetHidGuid() override { return inner_.HidD_GetHidGuid(); }
    bool HidD_GetAttributes(Handle device, HidAttributes& attributes) override {
        return inner_.HidD_GetAttributes(device, attributes);
    }
    bool HidD_GetNumInputBuffers(Handle device, std::uint32_t& numberBuffers) override {
        return inner_.HidD_GetNumInputBuffers(device, numberBuffers);
    }
    bool HidD_SetNumInputBuffers(Handle device, std::uint32_t numberBuffers) override {
        return inner_.HidD_SetNumInputBuffers(device, numberBuffers);
    }
    // The list handle the wrapped backend returns comes back unchanged, so later enumeration,
    // detail and destroy calls with it reach the backend that made it.
    DevInfoList SetupDiGetClassDevsA(const Guid& classGuid, std::uint32_t flags) override {
        return inner_.SetupDiGetClassDevsA(classGuid, flags);
    }
    bool SetupDiEnumDeviceInterfaces(DevInfoList list, const Guid& interfaceClassGuid, std::uint32_t memberIndex,
                                     DeviceInterfaceData& interfaceData) override {
        return inner_.SetupDiEnumDeviceInterfaces(list, interfaceClassGuid, memberIndex, interfaceData);
    }
    bool SetupDiGetDeviceInterfaceDetailA(DevInfoList list, const DeviceInterfaceData& interfaceData,
                                          std::uint8_t* detail, std::uint32_t detailSize, std::uint32_t* requiredSize,
                                          DevInfoData* deviceInfo) override {
        // The detail and requiredSize pointers go through as given, so the size the wrapped
        // backend reports and the path it writes land in the caller's memory.
        return inner_.SetupDiGetDeviceInterfaceDetailA(list, interfaceData, detail, detailSize, requiredSize,
                                                       deviceInfo);
    }
    bool SetupDiDestroyDeviceInfoList(DevInfoList list) override { return inner_.SetupDiDestroyDeviceInfoList(list); }
    Handle CreateFileA(const std::string& fileName, std::uint32_t desiredAccess, std::uint32_t shareMode,
                       std::uint32_t creationDisposition, std::uint32_t flagsAndAttributes) override {
        return inner_.CreateFileA(fileName, desiredAccess, shareMode, creationDisposition, flagsAndAttributes);
    }
    bool CloseHandle(Handle handle) override { return inner_.CloseHandle(handle); }
    Handle CreateEventA(bool manualReset, bool initialState, const std::string& name) override {
        return inner_.CreateEventA(manualReset, initialState, name);
    }
    bool ResetEvent(Handle event) override { return inner_.ResetEvent(event); }
    bool WriteFile(Handle file, const std::uint8_t* buffer, std::uint32_t bytesToWrite, std::uint32_t* bytesWritten,
                   Overlapped* overlapped) override {
        // The caller's Overlapped goes to the wrapped backend, so GetOverlappedResult and
        // CancelIo, also forwarded, see the same Overlapped and handle the wrapped backend was
        // given.
        return inner_.WriteFile(file, buffer, bytesToWrite, bytesWritten, overlapped);
    }
    bool ReadFile(Handle file, std::uint8_t* buffer, std::uint32_t bytesToRead, std::uint32_t* bytesRead,
                  Overlapped* overlapped) override {
        return inner_.ReadFile(file, buffer, bytesToRead, bytesRead, overlapped);
    }
    std::uint32_t WaitForSingleObject(Handle object, std::uint32_t milliseconds) override {
        return inner_.WaitForSingleObject(object, milliseconds);
    }
    std::uint32_t WaitForMultipleObjects(std::uint32_t count, const Handle* objects,
                                         std::uint32_t milliseconds) override {
        return inner_.WaitForMultipleObjects(count, objects, milliseconds);
    }
    bool GetOverlappedResult(Handle file, Overlapped& overlapped, std::uint32_t& bytesTransferred,
                             bool wait) override {
        return inner_.GetOverlappedResult(file, overlapped, bytesTransferred, wait);
    }
    bool CancelIo(Handle file) override { return inner_.CancelIo(file); }
    std::uint32_t FormatMessageA(std::uint32_t flags, std::uint32_t messageId, std::uint32_t languageId, char* buffer,
                                 std::uint32_t size) override {
        return inner_.FormatMessageA(flags, messageId, languageId, buffer, size);
    }
    // The error reported is the wrapped backend's, so an override that fails without calling
    // through sets none of its own here.
    std::uint32_t GetLastError() override { return inner_.GetLastError(); }
    void Sleep(std::uint32_t milliseconds) override { inner_.Sleep(milliseconds); }
    // Clock calls are forwarded too, so a decorator that times calls reads the same clock as the
    // wrapped backend.
    std::uint32_t timeGetTime() override { return inner_.timeGetTime(); }
    std::int64_t monotonicMicros() override { return inner_.monotonicMicros(); }
    int MessageBoxA(const std::string& text, const std::string& caption, std::uint32_t type) override {
        return inner_.MessageBoxA(text, caption, type);
    }
    double Now() override { return inner_.Now(); }

protected:
    // Lets a derived override call the wrapped backend's method directly after it has looked at or
    // altered the call.
    SystemCalls& inner() { return inner_; }

private:
    SystemCalls& inner_;
};

}  // namespace ravurevare::platform
