#pragma once
// What a backend of the seam can tell about its own work, for a report on a lab's machine (the
// tool's `doctor`): the CPU its I/O thread has used, and how long the system took to send each
// output report.

#include <chrono>
#include <functional>
#include <string>

namespace ravurevare::platform {

class BackendMeasures {
public:
    // Called on the backend's writing thread, while the backend holds its own lock: it must be
    // quick and make no call of the seam.
    using WriteObserver = std::function<void(const std::string& path, std::chrono::nanoseconds took)>;

    virtual ~BackendMeasures() = default;

    // CPU time of the backend's I/O thread so far.
    virtual std::chrono::nanoseconds ioThreadCpuTime() = 0;
    // From now on, every output report the system has finished sending (or given up on) is told
    // with the device's path and how long the write took; null: none is. Once this returns, the
    // observer given before is no longer called.
    virtual void observeWrites(WriteObserver observer) = 0;
};

}  // namespace ravurevare::platform
