#pragma once
// What `doctor` measures of the driver's own work while it talks to the plates: how long each
// plate's output reports took to send (from the backend's writers), and the CPU the backend's
// I/O thread and the host's thread used per frame during the recording.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "plate/latency_statistics.h"
#include "platform/backend_measures.h"

namespace ravurevare::tool {

struct CpuPerFrame {
    std::int64_t frames = 0;
    std::optional<double> ioThreadMicros;  // none without a backend that has an I/O thread
    double hostThreadMicros = 0;
};

class DoctorMeasures {
public:
    // Watches the backend's writes from now on; null (simulated plates): there is nothing to watch.
    explicit DoctorMeasures(platform::BackendMeasures* backend);
    ~DoctorMeasures();
    DoctorMeasures(const DoctorMeasures&) = delete;
    DoctorMeasures& operator=(const DoctorMeasures&) = delete;

    // On the host's thread, around the recording that brought `frames` frames.
    void recordingStarts();
    void recordingEnded(std::int64_t frames);
    // Stops watching the writes; the figures below are read after it.
    void stop();

    // The write times of the device at `path` (microseconds); none when nothing was watched.
    std::optional<LatencyFigures> writesTo(const std::string& path) const;
    const CpuPerFrame& cpu() const { return cpu_; }

private:
    platform::BackendMeasures* backend_;
    std::map<std::string, LatencyStatistics> writes_;  // by path; the backend's lock guards it while watched
    std::chrono::nanoseconds ioThreadAtStart_{0};
    std::chrono::nanoseconds hostThreadAtStart_{0};
    CpuPerFrame cpu_;
};

}  // namespace ravurevare::tool
