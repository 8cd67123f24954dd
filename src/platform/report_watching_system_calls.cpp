/*
 * Forwards every call to the inner system calls and keeps two records: the path each handle was
 * opened with, and each pending Overlapped with what its transfer needs to be reported later. A
 * read or write that completes inside the call is reported at once. One that returns false with
 * ERROR_IO_PENDING is parked in pending_, keyed by its Overlapped, and is reported by the
 * GetOverlappedResult that succeeds on it. CloseHandle drops both the path and the parked
 * transfers of that handle.
 */
#include "platform/report_watching_system_calls.h"

#include <algorithm>

namespace ravurevare::platform {

const std::string* ReportWatchingSystemCalls::pathOf(Handle file) const {
    const auto it = paths_.find(file);
    // Null for a handle not opened through CreateFileA here, or one closed since; the report hooks
    // accept a null path.
    return it != paths_.end() ? &it->second : nullptr;
}

Handle ReportWatchingSystemCalls::CreateFileA(const std::string& fileName, std::uint32_t desiredAccess,
                                              std::uint32_t shareMode, std::uint32_t creationDisposition,
                                              std::uint32_t flagsAndAttributes) {
    const Handle file = inner().CreateFileA(fileName, desiredAccess, shareMode, creationDisposition, flagsAndAttributes);
    // Only an open that succeeded gets a path, so a failed open leaves no entry behind.
    if (file != kInvalidHandle) paths_[file] = fileName;
    return file;
}

bool ReportWatchingSystemCalls::CloseHandle(Handle handle) {
    paths_.erase(handle);
    // Parked transfers of the closed handle are forgotten, so a later result on their Overlapped
    // passes through without reaching a hook.
    std::erase_if(pending_, [handle](const auto& entry) { return entry.second.file == handle; });
    return inner().CloseHandle(handle);
}

bool ReportWatchingSystemCalls::WriteFile(Handle file, const std::uint8_t* buffer, std::uint32_t bytesToWrite,
                                          std::uint32_t* bytesWritten, Overlapped* overlapped) {
    const bool written = inner().WriteFile(file, buffer, bytesToWrite, bytesWritten, overlapped);
    if (written) {
        reportWritten(pathOf(file), buffer, bytesToWrite);
    } else if (overlapped && inner().GetLastError() == win::kErrorIoPending) {
        // The bytes are copied now, so reportWritten later gets the report as it was handed over
        // even if the caller reuses its buffer; a read keeps only the pointer, because its report
        // will arrive there.
        pending_[overlapped] = {file, nullptr, 0, {buffer, buffer + bytesToWrite}};
    }
    return written;
}

bool ReportWatchingSystemCalls::ReadFile(Handle file, std::uint8_t* buffer, std::uint32_t bytesToRead,
                                         std::uint32_t* bytesRead, Overlapped* overlapped) {
    // Reads into a local count, so the hook can see and change it even when the caller passed null
    // for bytesRead; the caller gets the count as the hook left it.
    std::uint32_t read = 0;
    const bool done = inner().ReadFile(file, buffer, bytesToRead, &read, overlapped);
    if (done) {
        reportRead(pathOf(file), buffer, read, bytesToRead);
    } else if (overlapped && inner().GetLastError() == win::kErrorIoPending) {
        pending_[overlapped] = {file, buffer, bytesToRead, {}};
    }
    if (bytesRead) *bytesRead = read;
    return done;
}

bool ReportWatchingSystemCalls::GetOverlappedResult(Handle file, Overlapped& overlapped,
                                                    std::uint32_t& bytesTransferred, bool wait) {
    const bool succeeded = inner().GetOverlappedResult(file, overlapped, bytesTransferred, wait);
    const auto it = pending_.find(&overlapped);
    if (it == pending_.end()) return succeeded;
    // Taken from the inner call's last error before any hook runs.
    const bool incomplete = !succeeded && inner().GetLastError() == win::kErrorIoIncomplete;
    if (succeeded) {
        Pending& p = it->second;
        if (p.readBuffer)
            reportRead(pathOf(p.file), p.readBuffer, bytesTransferred, p.readCapacity);
        else
            reportWritten(pathOf(p.file), p.writtenBytes.data(), p.writtenBytes.size());
    }
    // An incomplete transfer stays parked for the next poll; a success or any other failure ends
    // it, so a failed transfer is dropped without a report.
    if (!incomplete) pending_.erase(it);
    return succeeded;
}

}  // namespace ravurevare::platform
