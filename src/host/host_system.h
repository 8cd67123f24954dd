#pragma once
// What a host without a message loop of its own sets up around the plates (the command-line
// tool, the C interface): the system behind the seam, the host thread's message loop on its
// clock, and, for simulated plates, the simulated bus with its plates. Simulated plates only
// when asked for, never as a fallback; otherwise the real plates through the system's backend
// (hidraw and udev on Linux, the HID stack on Windows).

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/system_calls.h"
#include "services/clock.h"
#include "services/clocked_message_loop.h"
#include "sim/sim_bus.h"
#include "sim/simulated_plates.h"

namespace ravurevare::platform {
class BackendMeasures;
class SimSystemCalls;
class LinuxPlatform;
class Win32SystemCalls;
}  // namespace ravurevare::platform

namespace ravurevare::host {

// The plates cannot be reached at all (no backend for real plates, udev out of reach).
class HostSystemError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct HostSystemOptions {
    int simulatedPlates = 0;  // 0: real plates
    // The virtual clock: time moves only while the host waits (tests).
    bool virtualClock = false;
    // A look at the simulated bus once its plates are plugged in (fault switches, more plates).
    std::function<void(sim::SimBus&)> onSimulatedBus;
    // Receives what the backend would show in a message box (a refused open, say).
    std::function<void(const std::string& caption, const std::string& text)> reporter;
    // Every call to the system goes through what this returns (a protocol trace, say), which
    // must outlive the host system.
    std::function<platform::SystemCalls&(platform::SystemCalls& system, const services::Clock& clock)> observeCalls;
};

class HostSystem {
public:
    // Throws HostSystemError when the plates cannot be reached at all.
    explicit HostSystem(const HostSystemOptions& options);
    ~HostSystem();
    HostSystem(const HostSystem&) = delete;
    HostSystem& operator=(const HostSystem&) = delete;

    platform::SystemCalls& system() { return *system_; }
    services::ClockedMessageLoop& loop() { return *loop_; }
    services::Clock& clock() { return *clock_; }
    // What the real plates' backend tells of its own work; null for simulated plates, and where
    // the backend tells nothing.
    platform::BackendMeasures* backendMeasures();
    // Null for real plates.
    sim::SimBus* simulatedBus() { return simulated_ ? &bus_ : nullptr; }
    // The moment between zeroing and measuring: simulated plates take on their known load.
    void plateLoaded();

private:
    void simulatedPlates(const HostSystemOptions& options);
    void realPlates(const HostSystemOptions& options);

    std::unique_ptr<services::Clock> clock_;
    sim::SimBus bus_;
    std::unique_ptr<platform::SimSystemCalls> simulatedSystem_;
    // Outlives everything that registers with it (the backend's plug and play, the plates).
    std::unique_ptr<services::ClockedMessageLoop> loop_;
#if defined(__linux__)
    std::unique_ptr<platform::LinuxPlatform> linuxPlates_;
#elif defined(_WIN32)
    std::unique_ptr<platform::Win32SystemCalls> windowsPlates_;
    std::unique_ptr<platform::SystemCalls> windowsReported_;
#endif
    std::unique_ptr<sim::SimulatedPlates> simulated_;
    platform::SystemCalls* system_ = nullptr;
};

}  // namespace ravurevare::host
