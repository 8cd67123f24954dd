#pragma once
// A decorator of the system-call seam that lets a test change every input report on its way to
// the driver: its bytes, and how many arrived. The plate behind it keeps its own timing, so a
// fuzzer or a fault schedule can feed the driver garbage, foreign and short reports at the
// moments a real plate would send. Every other call passes through unchanged.

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "platform/forwarding_system_calls.h"

namespace ravurevare::testing {

class ReportMutatingSystemCalls final : public platform::ForwardingSystemCalls {
public:
    // Called for every completed read, with the interface path it was opened by. It may change
    // the bytes (up to `capacity`) and the count that arrived.
    using Mutator = std::function<void(const std::string& path, std::uint8_t* bytes, std::uint32_t& size,
                                       std::uint32_t capacity)>;

    explicit ReportMutatingSystemCalls(platform::SystemCalls& inner) : ForwardingSystemCalls(inner) {}
    void setMutator(Mutator mutator) { mutator_ = std::move(mutator); }

    platform::Handle CreateFileA(const std::string& fileName, std::uint32_t desiredAccess, std::uint32_t shareMode,
                                 std::uint32_t creationDisposition, std::uint32_t flagsAndAttributes) override;
    bool CloseHandle(platform::Handle handle) override;
    bool ReadFile(platform::Handle file, std::uint8_t* buffer, std::uint32_t bytesToRead, std::uint32_t* bytesRead,
                  platform::Overlapped* overlapped) override;
    bool GetOverlappedResult(platform::Handle file, platform::Overlapped& overlapped, std::uint32_t& bytesTransferred,
                             bool wait) override;

private:
    struct PendingRead {
        platform::Handle file;
        std::uint8_t* buffer;
        std::uint32_t capacity;
    };

    void mutate(platform::Handle file, std::uint8_t* buffer, std::uint32_t& size, std::uint32_t capacity);

    Mutator mutator_;
    std::map<platform::Handle, std::string> paths_;
    std::map<const platform::Overlapped*, PendingRead> pending_;
};

}  // namespace ravurevare::testing
