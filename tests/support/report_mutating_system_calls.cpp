/*
 * Remembers the path each handle was opened by and hands every completed read of such a handle to
 * the mutator before the caller sees it. A read that completes at once is mutated inside ReadFile.
 * One that reports pending is kept in pending_, keyed by its Overlapped, until GetOverlappedResult
 * ends it. CloseHandle forgets the path and every pending read of the handle.
 */
#include "support/report_mutating_system_calls.h"

namespace ravurevare::testing {

using namespace platform;

void ReportMutatingSystemCalls::mutate(Handle file, std::uint8_t* buffer, std::uint32_t& size,
                                       std::uint32_t capacity) {
    // Handles not opened through this decorator have no path and pass unchanged.
    const auto path = paths_.find(file);
    if (mutator_ && path != paths_.end()) mutator_(path->second, buffer, size, capacity);
}

Handle ReportMutatingSystemCalls::CreateFileA(const std::string& fileName, std::uint32_t desiredAccess,
                                              std::uint32_t shareMode, std::uint32_t creationDisposition,
                                              std::uint32_t flagsAndAttributes) {
    const Handle file = inner().CreateFileA(fileName, desiredAccess, shareMode, creationDisposition, flagsAndAttributes);
    // A failed open stores nothing.
    if (file != kInvalidHandle) paths_[file] = fileName;
    return file;
}

bool ReportMutatingSystemCalls::CloseHandle(Handle handle) {
    paths_.erase(handle);
    // Drops pending reads of the closed handle, so a later GetOverlappedResult on the same
    // Overlapped is passed through without touching its buffer.
    std::erase_if(pending_, [handle](const auto& entry) { return entry.second.file == handle; });
    return inner().CloseHandle(handle);
}

bool ReportMutatingSystemCalls::ReadFile(Handle file, std::uint8_t* buffer, std::uint32_t bytesToRead,
                                         std::uint32_t* bytesRead, Overlapped* overlapped) {
    // A local count lets the mutator change it even when the caller passes a null bytesRead; the
    // result is copied back afterwards.
    std::uint32_t read = 0;
    const bool done = inner().ReadFile(file, buffer, bytesToRead, &read, overlapped);
    if (done) {
        mutate(file, buffer, read, bytesToRead);
    } else if (overlapped && inner().GetLastError() == win::kErrorIoPending) {
        pending_[overlapped] = {file, buffer, bytesToRead};
    }
    if (bytesRead) *bytesRead = read;
    return done;
}

bool ReportMutatingSystemCalls::GetOverlappedResult(Handle file, Overlapped& overlapped,
                                                    std::uint32_t& bytesTransferred, bool wait) {
    const bool succeeded = inner().GetOverlappedResult(file, overlapped, bytesTransferred, wait);
    const auto it = pending_.find(&overlapped);
    if (it == pending_.end()) return succeeded;
    // The last error belongs to the inner call; the mutator makes no system call.
    const bool incomplete = !succeeded && inner().GetLastError() == win::kErrorIoIncomplete;
    if (succeeded) mutate(it->second.file, it->second.buffer, bytesTransferred, it->second.capacity);
    if (!incomplete) pending_.erase(it);
    return succeeded;
}

}  // namespace ravurevare::testing
