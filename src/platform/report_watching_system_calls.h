#pragma once
// A decorator of the system-call seam that follows every report across it to the moment its
// transfer completes: at once for a read or write that completes in the call, at the
// GetOverlappedResult that completes it otherwise. It hands each report, with the path of the
// device it was opened by, to the class that derives from it (a protocol trace, a test's report
// changes); every call is passed on unchanged.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/forwarding_system_calls.h"

namespace ravurevare::platform {

class ReportWatchingSystemCalls : public ForwardingSystemCalls {
public:
    using ForwardingSystemCalls::ForwardingSystemCalls;

    Handle CreateFileA(const std::string& fileName, std::uint32_t desiredAccess, std::uint32_t shareMode,
                       std::uint32_t creationDisposition, std::uint32_t flagsAndAttributes) final;
    bool CloseHandle(Handle handle) final;
    bool WriteFile(Handle file, const std::uint8_t* buffer, std::uint32_t bytesToWrite, std::uint32_t* bytesWritten,
                   Overlapped* overlapped) final;
    bool ReadFile(Handle file, std::uint8_t* buffer, std::uint32_t bytesToRead, std::uint32_t* bytesRead,
                  Overlapped* overlapped) final;
    bool GetOverlappedResult(Handle file, Overlapped& overlapped, std::uint32_t& bytesTransferred, bool wait) final;

protected:
    // A report read; `path` is null for a handle not opened through this decorator. The class may
    // change the bytes (up to `capacity`) and the count that arrived. It must make no call of the
    // seam: the last error still belongs to the read.
    virtual void reportRead(const std::string* path, std::uint8_t* bytes, std::uint32_t& size,
                            std::uint32_t capacity) = 0;
    // A report written, as it was handed over.
    virtual void reportWritten(const std::string* path, const std::uint8_t* bytes, std::size_t size) = 0;

private:
    // An overlapped transfer still under way.
    struct Pending {
        Handle file;
        std::uint8_t* readBuffer;                // a read's: where its report will be
        std::uint32_t readCapacity;
        std::vector<std::uint8_t> writtenBytes;  // a write's: its report, as it was handed over
    };

    const std::string* pathOf(Handle file) const;

    std::map<Handle, std::string> paths_;
    std::map<const Overlapped*, Pending> pending_;
};

}  // namespace ravurevare::platform
