#include "host/host_system.h"

#include "platform/sim/sim_device_notifications.h"
#include "platform/sim/sim_system_calls.h"
#if defined(__linux__)
#include "platform/linux/linux_platform.h"
#elif defined(_WIN32)
#include <iostream>

#include "host/reported_message_boxes.h"
#include "platform/win32/win32_system_calls.h"
#endif

namespace ravurevare::host {

namespace {
std::unique_ptr<services::Clock> makeClock(bool virtualClock) {
    if (virtualClock) return std::make_unique<services::VirtualClock>();
    return std::make_unique<services::RealClock>();
}
}  // namespace

HostSystem::HostSystem(const HostSystemOptions& options)
    : clock_(makeClock(options.virtualClock)) {
    if (options.simulatedPlates > 0)
        simulatedPlates(options);
    else
        realPlates(options);
    if (options.observeCalls) system_ = &options.observeCalls(*system_, *clock_);
}

HostSystem::~HostSystem() = default;

void HostSystem::simulatedPlates(const HostSystemOptions& options) {
    loop_ = std::make_unique<services::ClockedMessageLoop>(*clock_);
    simulatedSystem_ = std::make_unique<platform::SimSystemCalls>(bus_, *clock_);
    if (options.reporter) simulatedSystem_->setReporter(options.reporter);
    platform::connectDeviceNotifications(bus_, *loop_);
    simulated_ = std::make_unique<sim::SimulatedPlates>(bus_, options.simulatedPlates);
    if (options.onSimulatedBus) options.onSimulatedBus(bus_);
    system_ = simulatedSystem_.get();
}

platform::BackendMeasures* HostSystem::backendMeasures() {
#if defined(__linux__)
    if (linuxPlates_) return &linuxPlates_->system();
#endif
    return nullptr;
}

void HostSystem::realPlates([[maybe_unused]] const HostSystemOptions& options) {
#if defined(__linux__)
    // hidraw devices and udev's plug and play, watched by a poll()-based loop on the real clock.
    auto loop = std::make_unique<services::PosixMessageLoop>();
    try {
        linuxPlates_ = std::make_unique<platform::LinuxPlatform>(*loop);
    } catch (const std::runtime_error& e) {
        throw HostSystemError(std::string("cannot look for plates: ") + e.what());
    }
    if (options.reporter) linuxPlates_->system().setReporter(options.reporter);
    loop_ = std::move(loop);
    system_ = &linuxPlates_->system();
#elif defined(_WIN32)
    // The HID stack on a loop of the host's thread: the plates present when the list is updated
    // are found; arrivals in between are seen by the next update.
    loop_ = std::make_unique<services::ClockedMessageLoop>(*clock_);
    windowsPlates_ = std::make_unique<platform::Win32SystemCalls>();
    // A host of its own never stops for a message box: what one would say goes to the reporter.
    auto reporter = options.reporter;
    if (!reporter)
        reporter = [](const std::string& caption, const std::string& text) { std::cerr << caption << ": " << text << '\n'; };
    windowsReported_ = std::make_unique<ReportedMessageBoxes>(*windowsPlates_, reporter);
    system_ = windowsReported_.get();
#else
    throw HostSystemError("this build has no backend for real plates");
#endif
}

void HostSystem::plateLoaded() {
    if (simulated_) simulated_->applyLoad(clock_->now());
}

}  // namespace ravurevare::host
