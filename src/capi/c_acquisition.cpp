// The C entry points of zeroing and acquisition.

#include <algorithm>
#include <limits>

#include "capi/c_text.h"
#include "capi/handles.h"

using ravurevare::Error;
using ravurevare::ErrorCategory;
using ravurevare::capi::guarded;
using ravurevare::capi::platesOf;
using ravurevare::capi::requireArgument;
using ravurevare::capi::requireCapacity;
using ravurevare::capi::sessionOf;

namespace {
// Converts one library sample into the C struct. Gap and clip conditions become flag bits, and the
// three channels of counts, volts and forces are copied element by element into the fixed arrays.
void copySample(const ravurevare::Sample& sample, ravurevare_sample& out) {
    out.number = sample.plate;
    // For example, lostBefore 3 and clipped true sets both RAVUREVARE_SAMPLE_GAP and
    // RAVUREVARE_SAMPLE_CLIPPED; lostBefore 0 and not clipped gives 0.
    out.flags = (sample.lostBefore > 0 ? RAVUREVARE_SAMPLE_GAP : 0) | (sample.clipped ? RAVUREVARE_SAMPLE_CLIPPED : 0);
    out.frame = sample.frame;
    out.lost_before = sample.lostBefore;
    out.arrival_us = sample.arrivalMicros;
    out.device_time = sample.deviceTime;
    std::copy(sample.counts.begin(), sample.counts.end(), out.counts);
    std::copy(sample.volts.begin(), sample.volts.end(), out.volts);
    std::copy(sample.forces.begin(), sample.forces.end(), out.forces);
}
}  // namespace

extern "C" {

RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_zero(ravurevare_session session,
                                                                 const ravurevare_plate* plates, int32_t plate_count,
                                                                 int32_t samples, int32_t store,
                                                                 ravurevare_zero_result* results, int32_t capacity) {
    // The capacity and array are checked before the session is looked up. A plate_count of 0
    // zeroes every present plate, through platesOf. A nonzero store selects ZeroKeep::Stored, and
    // 0 selects ZeroKeep::InMemory.
    return guarded([&] {
        requireCapacity(results, capacity, "results");
        auto& open = sessionOf(session);
        const auto zeroed = open.session->zero(platesOf(open, plates, plate_count), samples,
                                               store != 0 ? ravurevare::ZeroKeep::Stored : ravurevare::ZeroKeep::InMemory);
        // At most capacity results are written; zeroed plates beyond it are not reported, and no
        // count is returned.
        for (std::size_t i = 0; i < zeroed.size() && i < static_cast<std::size_t>(capacity); ++i) {
            ravurevare_zero_result& out = results[i];
            // Cleared first, so members this loop does not set read as zero.
            out = ravurevare_zero_result{};
            out.number = zeroed[i].plate;
            out.samples = zeroed[i].samples;
            // zero() is taken once per plate, then copied channel by channel together with the
            // statistics.
            const ravurevare::ZeroSet zero = zeroed[i].zero();
            for (std::size_t c = 0; c < 3; ++c) {
                out.average[c] = zeroed[i].average[c];
                out.deviation[c] = zeroed[i].deviation[c];
                out.rms[c] = zeroed[i].rms[c];
                out.zero[c] = zero[c];
            }
        }
    });
}

RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_start(ravurevare_session session,
                                                                  const ravurevare_plate* plates, int32_t plate_count,
                                                                  int64_t* start_utc_us) {
    return guarded([&] {
        auto& open = sessionOf(session);
        const ravurevare::RunStart start = open.session->start(platesOf(open, plates, plate_count));
        // start_utc_us may be NULL; the start still happens, and only the time is not returned.
        if (start_utc_us != nullptr) *start_utc_us = start.utcMicros;
    });
}

RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_read(ravurevare_session session, ravurevare_sample* samples,
                                                                 int32_t capacity, int32_t timeout_ms,
                                                                 int32_t* samples_read) {
    return guarded([&] {
        requireArgument(samples_read, "samples_read");
        *samples_read = 0;
        requireCapacity(samples, capacity, "samples");
        if (timeout_ms < 0 && timeout_ms != RAVUREVARE_WAIT_FOREVER)
            throw Error(ErrorCategory::Argument, "timeout_ms must be 0 or more, or RAVUREVARE_WAIT_FOREVER");
        // After the check above, a negative value can only be RAVUREVARE_WAIT_FOREVER, which
        // becomes the largest int32_t count of milliseconds.
        const std::chrono::milliseconds timeout(timeout_ms < 0 ? std::numeric_limits<int32_t>::max() : timeout_ms);
        // A buffer of capacity samples that read fills from the front. n is how many it filled,
        // and only those n are copied out.
        std::vector<ravurevare::Sample> taken(static_cast<std::size_t>(capacity));
        const std::size_t n = sessionOf(session).session->read(taken, timeout);
        for (std::size_t i = 0; i < n; ++i) copySample(taken[i], samples[i]);
        *samples_read = static_cast<int32_t>(n);
    });
}

RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_stop(ravurevare_session session) {
    return guarded([&] { sessionOf(session).session->stop(); });
}

RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_record_length(ravurevare_session session,
                                                                          const ravurevare_plate* plates,
                                                                          int32_t plate_count, double seconds,
                                                                          int64_t* samples) {
    return guarded([&] {
        requireArgument(samples, "samples");
        *samples = 0;
        auto& open = sessionOf(session);
        *samples = open.session->recordLength(platesOf(open, plates, plate_count), seconds);
    });
}

RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_record(ravurevare_session session,
                                                                   const ravurevare_plate* plates, int32_t plate_count,
                                                                   double seconds, ravurevare_sample* samples,
                                                                   int64_t capacity, int64_t* samples_read) {
    return guarded([&] {
        requireArgument(samples_read, "samples_read");
        *samples_read = 0;
        requireCapacity(samples, capacity, "samples");
        auto& open = sessionOf(session);
        const auto chosen = platesOf(open, plates, plate_count);
        // The same chosen plates serve for both the length check and the recording. The capacity
        // is checked before record runs, so with capacity 500 and 1000 samples needed, the call
        // fails with an argument error and records nothing.
        const std::int64_t needed = open.session->recordLength(chosen, seconds);
        if (capacity < needed)
            throw Error(ErrorCategory::Argument, "the capacity holds " + std::to_string(capacity) + " samples; the recording gives " +
                                                     std::to_string(needed));
        const auto recorded = open.session->record(chosen, seconds);
        for (std::size_t i = 0; i < recorded.size(); ++i) copySample(recorded[i], samples[i]);
        *samples_read = static_cast<int64_t>(recorded.size());
    });
}

}  // extern "C"
