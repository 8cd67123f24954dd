#pragma once
// The time the simulated plates take on the host's thread, so that the driver's own CPU can be
// told apart from theirs. The simulated HID stack and the plates' firmware run only inside the
// calls of the system-call seam that the stack serves; MeteredSystemCalls times every such call
// on the steady clock (a vDSO read, tens of nanoseconds), and MeteredClock the simulation's
// sleeps, which are idle time and not the simulation's work.
//
// What a call's interval holds beyond the simulation: about one clock read of the measurement
// itself (the end of the first read, the start of the second), which `clockReadCost` takes back
// out, so the measurement's cost stays with the driver; and any time the thread was preempted
// or interrupted inside the call, which the interval cannot tell from work. The latter makes the
// simulation look dearer and the driver cheaper. A call of the simulation takes well under a
// microsecond on average, a preemption a time slice (milliseconds): so the part of a call beyond
// kLongCall is kept apart (`beyond`), and the run counts it with the driver for the figure that
// cannot flatter it. Shorter preemptions and interrupts stay in the simulation's time.

#include <chrono>
#include <cstdint>

#include "platform/forwarding_system_calls.h"
#include "services/clock.h"

namespace ravurevare::bench {

using SteadyClock = std::chrono::steady_clock;

// The cost of one steady-clock read on this machine (the least of several averaged batches).
std::chrono::nanoseconds clockReadCost();

// The simulation's clock, passing every call on, with the wall time spent asleep in it.
class MeteredClock final : public services::Clock {
public:
    explicit MeteredClock(services::Clock& inner) : inner_(inner) {}
    services::Micros now() const override { return inner_.now(); }
    void sleepUntil(services::Micros deadline) override;
    std::chrono::nanoseconds slept() const { return slept_; }

private:
    services::Clock& inner_;
    std::chrono::nanoseconds slept_{0};
};

// Every call of the seam, timed; a call added to the seam later is forwarded untimed until it
// is listed here.
class MeteredSystemCalls final : public platform::ForwardingSystemCalls {
public:
    MeteredSystemCalls(platform::SystemCalls& simulation, const MeteredClock& clock)
        : ForwardingSystemCalls(simulation), clock_(clock) {}

    static constexpr std::chrono::nanoseconds kLongCall{20000};

    // Wall time inside the calls, their sleeps left out; the measurement's own reads included.
    std::chrono::nanoseconds busy() const { return busy_; }
    // The part of busy() beyond kLongCall in the calls that took longer.
    std::chrono::nanoseconds beyond() const { return beyond_; }
    std::uint64_t calls() const { return calls_; }

    platform::Guid HidD_GetHidGuid() override;
    bool HidD_GetAttributes(platform::Handle device, platform::HidAttributes& attributes) override;
    bool HidD_GetNumInputBuffers(platform::Handle device, std::uint32_t& numberBuffers) override;
    bool HidD_SetNumInputBuffers(platform::Handle device, std::uint32_t numberBuffers) override;
    platform::DevInfoList SetupDiGetClassDevsA(const platform::Guid& classGuid, std::uint32_t flags) override;
    bool SetupDiEnumDeviceInterfaces(platform::DevInfoList list, const platform::Guid& interfaceClassGuid,
                                     std::uint32_t memberIndex, platform::DeviceInterfaceData& interfaceData) override;
    bool SetupDiGetDeviceInterfaceDetailA(platform::DevInfoList list, const platform::DeviceInterfaceData& interfaceData,
                                          std::uint8_t* detail, std::uint32_t detailSize, std::uint32_t* requiredSize,
                                          platform::DevInfoData* deviceInfo) override;
    bool SetupDiDestroyDeviceInfoList(platform::DevInfoList list) override;
    platform::Handle CreateFileA(const std::string& fileName, std::uint32_t desiredAccess, std::uint32_t shareMode,
                                 std::uint32_t creationDisposition, std::uint32_t flagsAndAttributes) override;
    bool CloseHandle(platform::Handle handle) override;
    platform::Handle CreateEventA(bool manualReset, bool initialState, const std::string& name) override;
    bool ResetEvent(platform::Handle event) override;
    bool WriteFile(platform::Handle file, const std::uint8_t* buffer, std::uint32_t bytesToWrite,
                   std::uint32_t* bytesWritten, platform::Overlapped* overlapped) override;
    bool ReadFile(platform::Handle file, std::uint8_t* buffer, std::uint32_t bytesToRead, std::uint32_t* bytesRead,
                  platform::Overlapped* overlapped) override;
    std::uint32_t WaitForSingleObject(platform::Handle object, std::uint32_t milliseconds) override;
    std::uint32_t WaitForMultipleObjects(std::uint32_t count, const platform::Handle* objects,
                                         std::uint32_t milliseconds) override;
    bool GetOverlappedResult(platform::Handle file, platform::Overlapped& overlapped, std::uint32_t& bytesTransferred,
                             bool wait) override;
    bool CancelIo(platform::Handle file) override;
    std::uint32_t FormatMessageA(std::uint32_t flags, std::uint32_t messageId, std::uint32_t languageId, char* buffer,
                                 std::uint32_t size) override;
    std::uint32_t GetLastError() override;
    void Sleep(std::uint32_t milliseconds) override;
    std::uint32_t timeGetTime() override;
    std::int64_t monotonicMicros() override;
    int MessageBoxA(const std::string& text, const std::string& caption, std::uint32_t type) override;
    double Now() override;

private:
    // Adds the call's time, less what it slept, when it ends (also by an exception).
    class Timing {
    public:
        explicit Timing(MeteredSystemCalls& meter)
            : meter_(meter), slept_(meter.clock_.slept()), start_(SteadyClock::now()) {}
        ~Timing() {
            const auto end = SteadyClock::now();
            const std::chrono::nanoseconds busy = (end - start_) - (meter_.clock_.slept() - slept_);
            meter_.busy_ += busy;
            if (busy > kLongCall) meter_.beyond_ += busy - kLongCall;
            ++meter_.calls_;
        }
        Timing(const Timing&) = delete;
        Timing& operator=(const Timing&) = delete;

    private:
        MeteredSystemCalls& meter_;
        std::chrono::nanoseconds slept_;
        SteadyClock::time_point start_;
    };

    const MeteredClock& clock_;
    std::chrono::nanoseconds busy_{0};
    std::chrono::nanoseconds beyond_{0};
    std::uint64_t calls_ = 0;
};

}  // namespace ravurevare::bench
