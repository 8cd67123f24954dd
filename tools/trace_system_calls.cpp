#include "trace_system_calls.h"

#include <cstdio>

namespace ravurevare::tool {

TraceSystemCalls::TraceSystemCalls(platform::SystemCalls& inner, const services::Clock& clock, std::ostream& out)
    : ReportWatchingSystemCalls(inner), clock_(clock), out_(out), start_(clock.now()) {}

void TraceSystemCalls::reportRead(const std::string* path, std::uint8_t* bytes, std::uint32_t& size,
                                  std::uint32_t /*capacity*/) {
    trace(false, path, bytes, size);
}

void TraceSystemCalls::reportWritten(const std::string* path, const std::uint8_t* bytes, std::size_t size) {
    trace(true, path, bytes, size);
}

void TraceSystemCalls::trace(bool toPlate, const std::string* path, const std::uint8_t* bytes, std::size_t size) {
    out_ << (clock_.now() - start_) / 1000 << (toPlate ? " > " : " < ") << (path ? *path : "?");
    char hex[4];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(hex, sizeof hex, " %02X", bytes[i]);
        out_ << hex;
    }
    out_ << '\n';
}

}  // namespace ravurevare::tool
