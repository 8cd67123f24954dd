#pragma once
// A decorator of the system-call seam that lets a test change every input report on its way to
// the driver: its bytes, and how many arrived. The plate behind it keeps its own timing, so a
// fuzzer or a fault schedule can feed the driver garbage, foreign and short reports at the
// moments a real plate would send. Every other call passes through unchanged.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/report_watching_system_calls.h"

namespace ravurevare::testing {

class ReportMutatingSystemCalls final : public platform::ReportWatchingSystemCalls {
public:
    // Called for every completed read of a device opened through this decorator, with the
    // interface path it was opened by. It may change the bytes (up to `capacity`) and the count
    // that arrived.
    using Mutator = std::function<void(const std::string& path, std::uint8_t* bytes, std::uint32_t& size,
                                       std::uint32_t capacity)>;

    using ReportWatchingSystemCalls::ReportWatchingSystemCalls;
    void setMutator(Mutator mutator) { mutator_ = std::move(mutator); }

private:
    void reportRead(const std::string* path, std::uint8_t* bytes, std::uint32_t& size,
                    std::uint32_t capacity) override {
        if (mutator_ && path) mutator_(*path, bytes, size, capacity);
    }
    void reportWritten(const std::string*, const std::uint8_t*, std::size_t) override {}

    Mutator mutator_;
};

}  // namespace ravurevare::testing
