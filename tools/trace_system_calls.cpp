#include "trace_system_calls.h"

#include <cstdio>

namespace ravurevare::tool {

using namespace platform;

TraceSystemCalls::TraceSystemCalls(SystemCalls& inner, const services::Clock& clock, std::ostream& out)
    : ForwardingSystemCalls(inner), clock_(clock), out_(out), start_(clock.now()) {}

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
    const Handle file = inner().CreateFileA(fileName, desiredAccess, shareMode, creationDisposition, flagsAndAttributes);
    if (file != kInvalidHandle) paths_[file] = fileName;
    return file;
}

bool TraceSystemCalls::CloseHandle(Handle handle) {
    paths_.erase(handle);
    std::erase_if(pending_, [handle](const auto& entry) { return entry.second.file == handle; });
    return inner().CloseHandle(handle);
}

bool TraceSystemCalls::WriteFile(Handle file, const std::uint8_t* buffer, std::uint32_t bytesToWrite,
                                 std::uint32_t* bytesWritten, Overlapped* overlapped) {
    const bool written = inner().WriteFile(file, buffer, bytesToWrite, bytesWritten, overlapped);
    if (written) {
        trace(true, file, buffer, bytesToWrite);
    } else if (overlapped && inner().GetLastError() == win::kErrorIoPending) {
        pending_[overlapped] = {file, true, nullptr, {buffer, buffer + bytesToWrite}};
    }
    return written;
}

bool TraceSystemCalls::ReadFile(Handle file, std::uint8_t* buffer, std::uint32_t bytesToRead,
                                std::uint32_t* bytesRead, Overlapped* overlapped) {
    std::uint32_t read = 0;
    const bool done = inner().ReadFile(file, buffer, bytesToRead, &read, overlapped);
    if (bytesRead) *bytesRead = read;
    if (done) {
        trace(false, file, buffer, read);
    } else if (overlapped && inner().GetLastError() == win::kErrorIoPending) {
        pending_[overlapped] = {file, false, buffer, {}};
    }
    return done;
}

bool TraceSystemCalls::GetOverlappedResult(Handle file, Overlapped& overlapped, std::uint32_t& bytesTransferred,
                                           bool wait) {
    const bool succeeded = inner().GetOverlappedResult(file, overlapped, bytesTransferred, wait);
    const auto it = pending_.find(&overlapped);
    if (it == pending_.end()) return succeeded;
    if (succeeded) {
        const Pending& p = it->second;
        if (p.toPlate)
            trace(true, p.file, p.writtenBytes.data(), p.writtenBytes.size());
        else
            trace(false, p.file, p.readBuffer, bytesTransferred);
    }
    if (succeeded || inner().GetLastError() != win::kErrorIoIncomplete) pending_.erase(it);
    return succeeded;
}

}  // namespace ravurevare::tool
