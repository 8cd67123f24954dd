#pragma once
// A protocol trace over any backend of the system-call seam: every report that crosses it, one
// line each, when the transfer has completed:
//
//     1234 > \\?\hid#vid_2b9f&pid_0001#... 00 07 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
//
// milliseconds since the trace began, '>' for a report to the plate or '<' for one from it, the
// device path, and the bytes as two-digit hexadecimal. Every call is passed on unchanged.

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "platform/forwarding_system_calls.h"
#include "services/clock.h"

namespace ravurevare::tool {

class TraceSystemCalls final : public platform::ForwardingSystemCalls {
public:
    TraceSystemCalls(platform::SystemCalls& inner, const services::Clock& clock, std::ostream& out);

    platform::Handle CreateFileA(const std::string& fileName, std::uint32_t desiredAccess, std::uint32_t shareMode,
                                 std::uint32_t creationDisposition, std::uint32_t flagsAndAttributes) override;
    bool CloseHandle(platform::Handle handle) override;
    bool WriteFile(platform::Handle file, const std::uint8_t* buffer, std::uint32_t bytesToWrite,
                   std::uint32_t* bytesWritten, platform::Overlapped* overlapped) override;
    bool ReadFile(platform::Handle file, std::uint8_t* buffer, std::uint32_t bytesToRead, std::uint32_t* bytesRead,
                  platform::Overlapped* overlapped) override;
    bool GetOverlappedResult(platform::Handle file, platform::Overlapped& overlapped, std::uint32_t& bytesTransferred,
                             bool wait) override;

private:
    // An overlapped transfer still under way: its bytes are traced when it completes.
    struct Pending {
        platform::Handle file;
        bool toPlate;
        const std::uint8_t* readBuffer;         // where a read's report will be
        std::vector<std::uint8_t> writtenBytes;  // a write's report, as it was handed over
    };

    void trace(bool toPlate, platform::Handle file, const std::uint8_t* bytes, std::size_t size);

    const services::Clock& clock_;
    std::ostream& out_;
    services::Micros start_;
    std::map<platform::Handle, std::string> paths_;
    std::map<const platform::Overlapped*, Pending> pending_;
};

}  // namespace ravurevare::tool
