/*
 * Chooses the system that an apartment's plates are reached through. makeSystemBackend reads the
 * simulation variable and returns one of two backends. One wraps the Win32 system calls. The other
 * owns a simulated bus, its plates and system calls over that bus on the real clock. Callers reach
 * either one only through systemCalls().
 */
#include "component/system_backend.h"

#include "platform/win32/windows_headers.h"

#include <charconv>
#include <string>

#include "platform/sim/sim_system_calls.h"
#include "platform/win32/win32_system_calls.h"
#include "services/clock.h"
#include "sim/sim_bus.h"
#include "sim/simulated_plates.h"

namespace ravurevare::com {
namespace {

class RealSystem final : public SystemBackend {
public:
    platform::SystemCalls& systemCalls() override { return calls_; }

private:
    platform::Win32SystemCalls calls_;
};

class SimulatedSystem final : public SystemBackend {
public:
    // Members are built in declaration order, not initializer order, so clock_ and bus_ exist
    // before plates_ and calls_ take them, and they outlive both.
    explicit SimulatedSystem(int plates) : plates_(bus_, plates), calls_(bus_, clock_) {}
    platform::SystemCalls& systemCalls() override { return calls_; }

private:
    services::RealClock clock_;
    sim::SimBus bus_;
    sim::SimulatedPlates plates_;
    platform::SimSystemCalls calls_;
};

// The number of plates RAVUREVARE_SIMULATE asks for; 0 when it is unset or not a number from 1
// to 16.
int simulatedPlateCount() {
    char value[16];
    const DWORD length = ::GetEnvironmentVariableA(kSimulateVariable, value, sizeof value);
    // A length of sizeof value or more means the value did not fit the buffer, so it is refused
    // rather than parsed.
    if (length == 0 || length >= sizeof value) return 0;
    int count = 0;
    const auto [end, error] = std::from_chars(value, value + length, count);
    if (error != std::errc{} || end != value + length) return 0;
    return count >= 1 && count <= sim::kMaxSimulatedPlates ? count : 0;
}

}  // namespace

std::unique_ptr<SystemBackend> makeSystemBackend() {
    const int plates = simulatedPlateCount();
    if (plates > 0) return std::make_unique<SimulatedSystem>(plates);
    return std::make_unique<RealSystem>();
}

}  // namespace ravurevare::com
