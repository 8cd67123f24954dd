/*
 * Times each output-report write the backend makes, by device path, through a callback. It also
 * takes the CPU time that the host thread and the backend's I/O thread spend over the recording
 * and divides it by the frames the recording brought.
 */
#include "doctor_measures.h"

#include <ctime>

namespace ravurevare::tool {
namespace {

std::chrono::nanoseconds thisThreadCpuTime() {
    timespec time{};
    // A failed clock reads as zero.
    if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time) != 0) return {};
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

// Nanoseconds to microseconds per frame: 2,500,000 ns over 10000 frames gives 0.25, and no frames
// gives 0.
double microsPerFrame(std::chrono::nanoseconds cpu, std::int64_t frames) {
    return frames > 0 ? static_cast<double>(cpu.count()) / 1000.0 / static_cast<double>(frames) : 0.0;
}

}  // namespace

DoctorMeasures::DoctorMeasures(platform::BackendMeasures* backend) : backend_(backend) {
    if (backend_ == nullptr) return;
    // The callback captures this, so stop, which the destructor also runs, must unregister it
    // before the object goes.
    backend_->observeWrites([this](const std::string& path, std::chrono::nanoseconds took) {
        writes_[path].record(0, std::chrono::duration_cast<std::chrono::microseconds>(took).count());
    });
}

DoctorMeasures::~DoctorMeasures() { stop(); }

void DoctorMeasures::stop() {
    if (backend_ != nullptr) backend_->observeWrites(nullptr);
}

void DoctorMeasures::recordingStarts() {
    hostThreadAtStart_ = thisThreadCpuTime();
    if (backend_ != nullptr) ioThreadAtStart_ = backend_->ioThreadCpuTime();
}

void DoctorMeasures::recordingEnded(std::int64_t frames) {
    cpu_.frames = frames;
    cpu_.hostThreadMicros = microsPerFrame(thisThreadCpuTime() - hostThreadAtStart_, frames);
    if (backend_ != nullptr) cpu_.ioThreadMicros = microsPerFrame(backend_->ioThreadCpuTime() - ioThreadAtStart_, frames);
}

std::optional<LatencyFigures> DoctorMeasures::writesTo(const std::string& path) const {
    if (backend_ == nullptr) return std::nullopt;
    const auto found = writes_.find(path);
    // With a backend but no write seen for this path, default figures are returned rather than
    // nothing.
    return found == writes_.end() ? LatencyFigures{} : found->second.figures();
}

}  // namespace ravurevare::tool
