#include "trace_system_calls.h"

#include <cstdio>

namespace ravurevare::tool {

using namespace platform;

TraceSystemCalls::TraceSystemCalls(SystemCalls& inner, const services::Clock& clock, std::ostream& out)
    : inner_(inner), clock_(clock), out_(out), start_(clock.now()) {}

void TraceSystemCalls::trace(bool toPlate, Handle file, const std::uint8_t* bytes, std::size_t size) {
    const auto it = paths_.find(file);
    out_ << (clock_.now() - start_) / 1000 << (toPlate ? " > " : " < ") << (it != paths_.end() ? it->second : "?");
    char hex[4];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(hex, sizeof hex, " %02X", bytes[i]);
        out_ << hex;
    }
    out_ << '\n';
}

Handle TraceSystemCalls::CreateFileA(const std::string& fileName, std::uint32_t desiredAccess,
                                     std::uint32_t shareMode, std::uint32_t creationDisposition,
                                     std::uint32_t flagsAndAttributes) {
    const Handle file = inner_.CreateFileA(fileName, desiredAccess, shareMode, creationDisposition, flagsAndAttributes);
    if (file != kInvalidHandle) paths_[file] = fileName;
    return file;
}

bool TraceSystemCalls::CloseHandle(Handle handle) {
    paths_.erase(handle);
    std::erase_if(pending_, [handle](const auto& entry) { return entry.second.file == handle; });
    return inner_.CloseHandle(handle);
}

bool TraceSystemCalls::WriteFile(Handle file, const std::uint8_t* buffer, std::uint32_t bytesToWrite,
                                 std::uint32_t* bytesWritten, Overlapped* overlapped) {
    const bool written = inner_.WriteFile(file, buffer, bytesToWrite, bytesWritten, overlapped);
    if (written) {
        trace(true, file, buffer, bytesToWrite);
    } else if (overlapped && inner_.GetLastError() == win::kErrorIoPending) {
        pending_[overlapped] = {file, true, nullptr, {buffer, buffer + bytesToWrite}};
    }
    return written;
}

bool TraceSystemCalls::ReadFile(Handle file, std::uint8_t* buffer, std::uint32_t bytesToRead,
                                std::uint32_t* bytesRead, Overlapped* overlapped) {
    std::uint32_t read = 0;
    const bool done = inner_.ReadFile(file, buffer, bytesToRead, &read, overlapped);
    if (bytesRead) *bytesRead = read;
    if (done) {
        trace(false, file, buffer, read);
    } else if (overlapped && inner_.GetLastError() == win::kErrorIoPending) {
        pending_[overlapped] = {file, false, buffer, {}};
    }
    return done;
}

bool TraceSystemCalls::GetOverlappedResult(Handle file, Overlapped& overlapped, std::uint32_t& bytesTransferred,
                                           bool wait) {
    const bool succeeded = inner_.GetOverlappedResult(file, overlapped, bytesTransferred, wait);
    const auto it = pending_.find(&overlapped);
    if (it == pending_.end()) return succeeded;
    if (succeeded) {
        const Pending& p = it->second;
        if (p.toPlate)
            trace(true, p.file, p.writtenBytes.data(), p.writtenBytes.size());
        else
            trace(false, p.file, p.readBuffer, bytesTransferred);
    }
    if (succeeded || inner_.GetLastError() != win::kErrorIoIncomplete) pending_.erase(it);
    return succeeded;
}

// Everything else passes through.
Guid TraceSystemCalls::HidD_GetHidGuid() { return inner_.HidD_GetHidGuid(); }
bool TraceSystemCalls::HidD_GetAttributes(Handle device, HidAttributes& attributes) {
    return inner_.HidD_GetAttributes(device, attributes);
}
bool TraceSystemCalls::HidD_GetNumInputBuffers(Handle device, std::uint32_t& numberBuffers) {
    return inner_.HidD_GetNumInputBuffers(device, numberBuffers);
}
bool TraceSystemCalls::HidD_SetNumInputBuffers(Handle device, std::uint32_t numberBuffers) {
    return inner_.HidD_SetNumInputBuffers(device, numberBuffers);
}
DevInfoList TraceSystemCalls::SetupDiGetClassDevsA(const Guid& classGuid, std::uint32_t flags) {
    return inner_.SetupDiGetClassDevsA(classGuid, flags);
}
bool TraceSystemCalls::SetupDiEnumDeviceInterfaces(DevInfoList list, const Guid& interfaceClassGuid,
                                                   std::uint32_t memberIndex, DeviceInterfaceData& interfaceData) {
    return inner_.SetupDiEnumDeviceInterfaces(list, interfaceClassGuid, memberIndex, interfaceData);
}
bool TraceSystemCalls::SetupDiGetDeviceInterfaceDetailA(DevInfoList list, const DeviceInterfaceData& interfaceData,
                                                        std::uint8_t* detail, std::uint32_t detailSize,
                                                        std::uint32_t* requiredSize, DevInfoData* deviceInfo) {
    return inner_.SetupDiGetDeviceInterfaceDetailA(list, interfaceData, detail, detailSize, requiredSize, deviceInfo);
}
bool TraceSystemCalls::SetupDiDestroyDeviceInfoList(DevInfoList list) {
    return inner_.SetupDiDestroyDeviceInfoList(list);
}
Handle TraceSystemCalls::CreateEventA(bool manualReset, bool initialState, const std::string& name) {
    return inner_.CreateEventA(manualReset, initialState, name);
}
bool TraceSystemCalls::ResetEvent(Handle event) { return inner_.ResetEvent(event); }
std::uint32_t TraceSystemCalls::WaitForSingleObject(Handle object, std::uint32_t milliseconds) {
    return inner_.WaitForSingleObject(object, milliseconds);
}
std::uint32_t TraceSystemCalls::WaitForMultipleObjects(std::uint32_t count, const Handle* objects,
                                                       std::uint32_t milliseconds) {
    return inner_.WaitForMultipleObjects(count, objects, milliseconds);
}
bool TraceSystemCalls::CancelIo(Handle file) { return inner_.CancelIo(file); }
std::uint32_t TraceSystemCalls::FormatMessageA(std::uint32_t flags, std::uint32_t messageId,
                                               std::uint32_t languageId, char* buffer, std::uint32_t size) {
    return inner_.FormatMessageA(flags, messageId, languageId, buffer, size);
}
std::uint32_t TraceSystemCalls::GetLastError() { return inner_.GetLastError(); }
void TraceSystemCalls::Sleep(std::uint32_t milliseconds) { inner_.Sleep(milliseconds); }
std::uint32_t TraceSystemCalls::timeGetTime() { return inner_.timeGetTime(); }
std::int64_t TraceSystemCalls::monotonicMicros() { return inner_.monotonicMicros(); }
int TraceSystemCalls::MessageBoxA(const std::string& text, const std::string& caption, std::uint32_t type) {
    return inner_.MessageBoxA(text, caption, type);
}
double TraceSystemCalls::Now() { return inner_.Now(); }

}  // namespace ravurevare::tool
