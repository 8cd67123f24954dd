/*
 * Drives the plates of one session: opening them through the device manager, zeroing them, and
 * starting, reading and stopping an acquisition. Every operation that waits goes through waitFor,
 * which runs the host loop on the calling thread until a condition holds or a deadline passes; the
 * plates' callbacks fill their buffers during that wait. running_ separates idle from acquiring:
 * zero and start require idle, read requires running, and stop does nothing when idle. A plate
 * failure ends a wait and becomes a Plate error carrying the failing plate's reason.
 */
#include "capi/session.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "capi/last_error.h"
#include "common/text.h"

using ravurevare::capi::InterfaceError;
using ravurevare::capi::SampleArrays;

namespace {
// Beyond a run's own length: the start frame ahead, the plates' first frames, room to spare. A
// plate that falls silent ends its run earlier by itself (3.1 s).
constexpr std::uint32_t kRunMarginMs = 10000;

// Example: 1000 samples at 500 Hz give ceil(2000) + 10000 = 12000 ms.
std::uint32_t runLengthMs(std::int32_t samples, double rateHz) {
    return static_cast<std::uint32_t>(std::ceil(1000.0 * samples / rateHz)) + kRunMarginMs;
}

// Row r is element r of the single-value arrays and elements 3r..3r+2 of the three-channel arrays;
// null arrays are skipped.
void copyRow(const ravurevare::capi::Sample& sample, std::size_t row, const SampleArrays& out) {
    if (out.counts) std::copy(sample.counts.begin(), sample.counts.end(), out.counts + 3 * row);
    if (out.volts) std::copy(sample.volts.begin(), sample.volts.end(), out.volts + 3 * row);
    if (out.forces) std::copy(sample.forces.begin(), sample.forces.end(), out.forces + 3 * row);
    if (out.sequence) out.sequence[row] = sample.sequence;
    if (out.flags) out.flags[row] = sample.flags;
}
}  // namespace

ravurevare_session::ravurevare_session(const ravurevare::host::HostSystemOptions& options)
    : host_(options),
      acquisitions_(host_.system(), host_.loop()),
      manager_(ravurevare::PlateEnvironment{host_.system(), host_.loop(), acquisitions_}) {
    manager_.PlateDevicesOpen();
    int position = 0;
    // Positions count from 1 in the manager's order, the numbering plateAt expects.
    for (auto& plate : manager_.get_Plates()->get_NewEnum())
        plates_.push_back(std::make_unique<ravurevare_plate>(*this, ++position, std::move(plate)));
}

ravurevare_session::~ravurevare_session() {
    // A destructor must not throw: a stop or a close that fails leaves the plates to the
    // component's own clean-up, which stops and powers down every plate it still reaches.
    try {
        stop();
    } catch (...) {
    }
    // Plates are destroyed first, so each one unsubscribes from its device before the manager
    // closes the devices.
    plates_.clear();
    try {
        manager_.PlateDevicesClose();
    } catch (...) {
    }
}

void ravurevare_session::checkThread() const {
    if (std::this_thread::get_id() != owner_)
        throw InterfaceError(RAVUREVARE_ERROR_STATE, "a session may be used only by the thread that opened it");
}

ravurevare_plate& ravurevare_session::plateAt(int position) {
    // Positions are 1-based: a session of 2 plates accepts 1 and 2, and 0 or 3 fails with
    // NOT_FOUND.
    if (position < 1 || position > plateCount())
        throw InterfaceError(RAVUREVARE_ERROR_NOT_FOUND, "no plate at position " + std::to_string(position) +
                                                             " (the session has " + std::to_string(plateCount()) +
                                                             ")");
    return *plates_[static_cast<std::size_t>(position - 1)];
}

ravurevare_plate& ravurevare_session::plateBySerial(const std::string& serialNumber) {
    // Compared in UTF-16, the form the devices report; the first match in position order wins.
    const std::u16string wanted = ravurevare::text::fromUtf8(serialNumber);
    for (const auto& plate : plates_)
        if (plate->device->get_SerialNumber() == wanted) return *plate;
    throw InterfaceError(RAVUREVARE_ERROR_NOT_FOUND, "no plate with serial number \"" + serialNumber + "\"");
}

std::vector<ravurevare::host::PlatePtr> ravurevare_session::devices() const {
    std::vector<ravurevare::host::PlatePtr> result;
    for (const auto& plate : plates_) result.push_back(plate->device);
    return result;
}

std::string ravurevare_session::failure() const {
    for (const auto& plate : plates_)
        if (!plate->failure().empty()) return plate->failure();
    return {};
}

void ravurevare_session::requireIdle(const char* what) const {
    if (running_)
        throw InterfaceError(RAVUREVARE_ERROR_STATE, std::string("cannot ") + what + " while an acquisition runs");
    // Also rejects a session without plates, since zero and record read the first plate's rate.
    if (plates_.empty()) throw InterfaceError(RAVUREVARE_ERROR_STATE, std::string("cannot ") + what + ": no plate");
}

void ravurevare_session::waitFor(const std::function<bool()>& done, std::optional<std::uint32_t> timeoutMs) {
    ravurevare::AcquisitionLoop::HostWait wait(acquisitions_, done, timeoutMs);
    auto& loop = host_.loop();
    // No timeout gives an unreachable deadline, so the wait lasts until done holds.
    const auto deadline = timeoutMs ? loop.clock().now() + ravurevare::services::millis(*timeoutMs)
                                    : std::numeric_limits<ravurevare::services::Micros>::max();
    loop.runUntil([&] { return wait.over(); }, deadline);
}

void ravurevare_session::zero(std::int32_t samples, bool store) {
    requireIdle("zero");
    if (samples < 1) throw InterfaceError(RAVUREVARE_ERROR_ARGUMENT, "samples must be at least 1");
    // The first plate's rate sets the run length for every plate.
    const double rate = plates_.front()->device->get_AD_Frequency(false);
    for (const auto& plate : plates_) plate->beginZero(samples);
    const auto settled = [&] {
        return std::all_of(plates_.begin(), plates_.end(),
                           [](const auto& p) { return p->zeroAverage() || !p->failure().empty(); });
    };
    // Settled once each plate has either an average or a failure.
    waitFor(settled, runLengthMs(samples, rate));
    // A timeout or any failure stops the plates and throws before any zero set is changed.
    if (!settled() || !failure().empty()) {
        ravurevare::host::stopTogether(host_.loop(), devices());
        const std::string why = failure();
        throw InterfaceError(RAVUREVARE_ERROR_PLATE,
                             (why.empty() ? "the plates did not finish zeroing in time" : why + " while zeroing"));
    }
    for (const auto& plate : plates_) {
        std::array<std::int32_t, 3> zero{};
        // Averages round to the nearest count, half away from zero: 12.5 becomes 13.
        for (std::size_t c = 0; c < 3; ++c) zero[c] = static_cast<std::int32_t>(std::lround((*plate->zeroAverage())[c]));
        plate->useZero(zero);
        if (store) {
            auto stored = plate->device->get_Zero(false);
            // The stored set is read, its first three elements from the lower bound are
            // overwritten, and it is written back whole.
            for (std::int32_t c = 0; c < 3; ++c) stored[stored.lbound() + c] = zero[static_cast<std::size_t>(c)];
            plate->device->put_Zero(false, stored);
        }
    }
    // Zeroed unloaded: from now on the simulated plates carry their known load.
    host_.plateLoaded();
}

void ravurevare_session::start() {
    requireIdle("start");
    // Plates are armed, and running_ is set, before the start, so the first samples go through a
    // correction and a failure below makes stop actually stop.
    for (const auto& plate : plates_) plate->begin();
    running_ = true;
    ravurevare::host::startTogether(devices(), host_.clock());
    if (const std::string why = failure(); !why.empty()) {
        stop();
        throw InterfaceError(RAVUREVARE_ERROR_PLATE, why + " at the start");
    }
}

std::int32_t ravurevare_session::read(std::int32_t samplesPerPlate, std::optional<std::uint32_t> timeoutMs,
                                      const SampleArrays& out) {
    if (!running_) throw InterfaceError(RAVUREVARE_ERROR_STATE, "no acquisition runs: call ravurevare_start first");
    if (samplesPerPlate < 0) throw InterfaceError(RAVUREVARE_ERROR_ARGUMENT, "samples_per_plate must not be negative");
    // wanted is also each plate's row stride in the output arrays.
    const auto wanted = static_cast<std::size_t>(samplesPerPlate);
    const auto ready = [&] {
        return !failure().empty() ||
               std::all_of(plates_.begin(), plates_.end(), [&](const auto& p) { return p->available() >= wanted; });
    };
    // When enough samples are already buffered, no waiting is done.
    if (!ready()) waitFor(ready, timeoutMs);
    if (const std::string why = failure(); !why.empty()) throw InterfaceError(RAVUREVARE_ERROR_PLATE, why);

    // n is the smallest buffered count, capped at wanted, so every plate gives the same number of
    // rows. Example: wanted 100, with plates holding 100 and 60 after a timeout, gives 60 each, at
    // rows 0..59 and 100..159; the rest stays buffered.
    std::size_t n = wanted;
    for (const auto& plate : plates_) n = std::min(n, plate->available());
    for (std::size_t p = 0; p < plates_.size(); ++p)
        for (std::size_t s = 0; s < n; ++s) copyRow(plates_[p]->take(), p * wanted + s, out);
    return static_cast<std::int32_t>(n);
}

void ravurevare_session::stop() {
    if (!running_) return;
    // Cleared first, so a later stop, including the destructor's, returns at once.
    running_ = false;
    ravurevare::host::stopTogether(host_.loop(), devices());
    // end discards any samples not yet read.
    for (const auto& plate : plates_) plate->end();
}

std::int32_t ravurevare_session::record(std::int32_t samplesPerPlate, const SampleArrays& out) {
    if (samplesPerPlate < 1) throw InterfaceError(RAVUREVARE_ERROR_ARGUMENT, "samples_per_plate must be at least 1");
    start();
    std::int32_t n = 0;
    try {
        // The timeout is the run's own length plus the margin, at the first plate's rate.
        n = read(samplesPerPlate, runLengthMs(samplesPerPlate, plates_.front()->device->get_AD_Frequency(false)), out);
    } catch (...) {
        // Any failure in read stops the run before rethrowing, leaving the session idle.
        stop();
        throw;
    }
    stop();
    // Fewer rows than asked means the wait timed out; the rows already copied stay in the arrays,
    // but the call fails.
    if (n < samplesPerPlate)
        throw InterfaceError(RAVUREVARE_ERROR_PLATE, "the plates sent only " + std::to_string(n) + " of " +
                                                         std::to_string(samplesPerPlate) + " samples in time");
    return n;
}
