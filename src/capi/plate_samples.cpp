/*
 * Gathers one plate's samples and failures from the device's event callbacks into state that the
 * session polls. Construction subscribes the object to its device and destruction unsubscribes it.
 * begin arms a zero correction so that SampleIn keeps samples, and end disarms it. beginZero
 * starts a run whose ZeroDone records the averages. Only the first failure reason is kept,
 * prefixed with the plate's serial number.
 */
#include "capi/plate_samples.h"

#include <algorithm>

#include "common/text.h"
#include "ravurevare/ravurevare.h"

namespace {
// A zeroing run reports a sample now and then only; the session does not use them.
constexpr std::int32_t kZeroReportIntervalMs = 200;
}  // namespace

ravurevare_plate::ravurevare_plate(ravurevare_session& owner, int at, ravurevare::host::PlatePtr plate)
    : session(owner), position(at), device(std::move(plate)) {
    device->advise(this);
}

ravurevare_plate::~ravurevare_plate() { device->unadvise(this); }

std::array<std::int32_t, 3> ravurevare_plate::zero() const {
    // A set given through useZero wins; otherwise the device's stored set is read, taking three
    // elements from its lower bound whatever that bound is.
    if (zero_) return *zero_;
    const auto stored = device->get_Zero(false);
    return {stored[stored.lbound()], stored[stored.lbound() + 1], stored[stored.lbound() + 2]};
}

void ravurevare_plate::begin() {
    samples_.clear();
    failure_.clear();
    gaps_ = {};
    // The correction captures the zero set current at begin; a later useZero takes effect only
    // from the next begin.
    correction_.emplace(*device, zero());
}

void ravurevare_plate::end() {
    correction_.reset();
    samples_.clear();
}

ravurevare::capi::Sample ravurevare_plate::take() {
    ravurevare::capi::Sample sample = samples_.front();
    samples_.pop_front();
    return sample;
}

void ravurevare_plate::beginZero(std::int32_t samples) {
    failure_.clear();
    zeroAverage_.reset();
    zeroSamples_ = samples;
    device->Acquire_Zero(samples, false, kZeroReportIntervalMs);
}

void ravurevare_plate::SampleIn(std::int32_t, ravurevare::Channels3 counts, ravurevare::Volts3) {
    // Samples that arrive outside begin..end are dropped.
    if (!correction_) return;
    ravurevare::capi::Sample& sample = samples_.emplace_back();
    correction_->apply(counts, sample.counts, sample.volts, sample.forces);
    sample.sequence = device->frameSequence();
    // The gap flag is set when gaps_, reset in begin, reports one for this sequence.
    if (gaps_.next(sample.sequence)) sample.flags |= RAVUREVARE_SAMPLE_GAP;
    if (device->frameClipped()) sample.flags |= RAVUREVARE_SAMPLE_CLIPPED;
}

void ravurevare_plate::ZeroDone(std::int32_t samples, ravurevare::Statistics3 average, ravurevare::Statistics3,
                                ravurevare::Statistics3) {
    // A run that reports fewer samples than asked, say 50 of 100, becomes a failure and leaves
    // zeroAverage_ empty, so the session's wait ends on the failure.
    if (samples < zeroSamples_) {
        fail("ended its zeroing run after " + std::to_string(samples) + " of " + std::to_string(zeroSamples_) +
             " samples");
        return;
    }
    std::array<double, 3> result{};
    std::copy(average.begin(), average.end(), result.begin());
    zeroAverage_ = result;
}

void ravurevare_plate::fail(const std::string& what) {
    // Only the first failure since begin or beginZero is kept; later ones are ignored.
    if (failure_.empty())
        failure_ = "plate " + ravurevare::text::toUtf8(device->get_SerialNumber()) + " " + what;
}
