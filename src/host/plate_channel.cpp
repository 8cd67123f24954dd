/*
 * Binds one numbered plate's core object to the session as its event listener and keeps its serial
 * number, its zero set and its first failure. command and request first check that the plate
 * answers, then compare the timeout counters, which ReadTimeout and WriteTimeout raise, before and
 * after their body to find writes or reads that failed. A run goes from begin to end: each
 * SampleIn is zero-corrected, stamped with its arrival time and handed to the frame timeline,
 * whose callback stamps frame and device time and passes the sample to deliver. beginZero starts a
 * zeroing run whose statistics ZeroDone keeps.
 */
#include "host/plate_channel.h"

#include <algorithm>
#include <cmath>

#include "common/text.h"
#include "host/host_errors.h"

namespace ravurevare::host {

namespace {
// A zeroing run reports a sample now and then only; the session does not use them.
constexpr std::int32_t kZeroReportIntervalMs = 200;
}  // namespace

PlateChannel::PlateChannel(int number, PlatePtr device) : number_(number) { attach(std::move(device)); }

// Only this channel leaves the object's listeners; the object itself stays alive as long as any
// other owner holds the shared pointer.
PlateChannel::~PlateChannel() { device_->unadvise(this); }

// Moves the registration from the old object to the new one, so the old object's late events no
// longer reach this channel, rereads the serial number and forgets a failure recorded against the
// old object.
void PlateChannel::attach(PlatePtr device) {
    if (device_) device_->unadvise(this);
    device_ = std::move(device);
    device_->advise(this);
    serialNumber_ = text::toUtf8(device_->get_SerialNumber());
    failure_.clear();
}

ZEL_HID_PlateDevice& PlateChannel::attached(const char* what) {
    if (!present()) throw plateError(number_, std::string("is not attached: cannot ") + what);
    return *device_;
}

// The run check comes before the presence check, so a running plate gives a State error even if it
// was removed in the meantime.
ZEL_HID_PlateDevice& PlateChannel::idle(const char* what) {
    if (running()) throw Error(ErrorCategory::State, std::string("cannot ") + what + " while the plate runs");
    return attached(what);
}

// A set given by useZero wins; otherwise the three values stored on the plate are read, counted
// from the array's lower bound, not from 0.
ZeroSet PlateChannel::zero() const {
    if (zero_) return *zero_;
    const auto stored = device_->get_Zero(false);
    return {stored[stored.lbound()], stored[stored.lbound() + 1], stored[stored.lbound() + 2]};
}

// Example: the first request returns 0 and neither counter moved, so a second is sent; a second 0
// means the plate counts as silent, while a timeout during the first ends the check at once.
bool PlateChannel::answers() {
    // A frame number of 0 is also what a request without a reply gives: one more request tells
    // them apart, unless the first already failed.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int failures = writeFailures_ + readFailures_;
        if (device_->CMD_GetUSBFrame() != 0) return true;
        if (writeFailures_ + readFailures_ != failures || !present()) return false;
    }
    return false;
}

void PlateChannel::command(const char* what, const std::function<void()>& body, const std::function<void()>& undo) {
    // Holds the object the command is sent to, so the open check after the body asks that same
    // object even if attach has replaced device_ by then.
    const PlatePtr plate = device_;
    idle(what);
    if (!answers()) throw plateError(number_, std::string("does not answer: cannot ") + what);
    // Only write timeouts count here; a command expects no reply.
    const int failures = writeFailures_;
    translated(body);
    if (writeFailures_ == failures && plate->get_DeviceIsOpen()) return;
    // The object's images changed before their writes failed: they go back to what the plate
    // holds. Their own writes fail too, or put the plate back as it was.
    if (undo) translated(undo);
    throw plateError(number_, std::string("did not take the command to ") + what);
}

void PlateChannel::request(const char* what, const std::function<void()>& body) {
    const PlatePtr plate = device_;
    attached(what);
    if (!running() && !answers()) throw plateError(number_, std::string("does not answer: cannot ") + what);
    const int failures = writeFailures_ + readFailures_;
    translated(body);
    if (writeFailures_ + readFailures_ != failures || !plate->get_DeviceIsOpen())
        throw plateError(number_, std::string("did not answer the request to ") + what);
}

void PlateChannel::begin(services::Clock& clock, services::Micros runStart, Deliver deliver) {
    failure_.clear();
    clock_ = &clock;
    runStart_ = runStart;
    // Read once per run; deviceTime below divides by it, so frame 2500 at 1000 Hz becomes 2.5 s.
    rateHz_ = device_->get_AD_Frequency(false);
    deliver_ = std::move(deliver);
    lastFrame_ = -1;
    correction_.emplace(*device_, zero());
    timeline_.emplace(rateHz_, [this](Sample& sample, const FramePlace& place) {
        sample.frame = place.index;
        sample.lostBefore = place.lostBefore;
        sample.deviceTime = static_cast<double>(place.index) / rateHz_;
        // Relative to the run's start frame, so samples placed before that frame get negative
        // times.
        sample.placedMicros = place.hostTime - runStart_;
        lastFrame_ = place.index;
        deliver_(sample);
    });
}

void PlateChannel::end() {
    // Returns at once without a run, so end may follow end; the flush runs while deliver_ and the
    // correction still exist.
    if (!timeline_) return;
    timeline_->flush();
    timeline_.reset();
    correction_.reset();
}

void PlateChannel::SampleIn(std::int32_t, Channels3 counts, Volts3) {
    // Samples arriving outside begin to end are dropped.
    if (!timeline_) return;
    Sample sample;
    sample.plate = number_;
    correction_->apply(counts, sample.counts, sample.volts, sample.forces);
    sample.clipped = device_->frameClipped();
    sample.sequence = device_->frameSequence();
    // One clock reading serves both the arrival time and the timeline's placement.
    const services::Micros now = clock_->now();
    sample.arrivalMicros = now - runStart_;
    timeline_->add(sample, device_->frameSequence(), now);
}

void PlateChannel::beginZero(std::int32_t samples) {
    failure_.clear();
    zeroResult_.reset();
    zeroSamples_ = samples;
    translated([&] { device_->Acquire_Zero(samples, false, kZeroReportIntervalMs); });
}

void PlateChannel::ZeroDone(std::int32_t samples, Statistics3 average, Statistics3 deviation, Statistics3 rms) {
    // Example: a run asked for 500 samples that ends after 480 records a failure and leaves
    // zeroResult empty, so the session's wait ends on the failure instead.
    if (samples < zeroSamples_) {
        fail("ended its zeroing run after " + std::to_string(samples) + " of " + std::to_string(zeroSamples_) +
             " samples");
        return;
    }
    ZeroResult result;
    result.plate = number_;
    result.samples = samples;
    std::copy(average.begin(), average.end(), result.average.begin());
    std::copy(deviation.begin(), deviation.end(), result.deviation.begin());
    std::copy(rms.begin(), rms.end(), result.rms.begin());
    zeroResult_ = result;
}

void PlateChannel::ReadTimeout() {
    ++readFailures_;
    fail("stopped sending data");
}

void PlateChannel::WriteTimeout() {
    ++writeFailures_;
    fail("does not take commands");
}

void PlateChannel::Removal() { fail("was removed"); }

void PlateChannel::fail(const std::string& what) {
    // Only the first failure is kept, for example "plate 2 (serial) stopped sending data", until
    // begin, beginZero or attach clears it.
    if (failure_.empty()) failure_ = "plate " + std::to_string(number_) + " (" + serialNumber_ + ") " + what;
}

}  // namespace ravurevare::host

namespace ravurevare {

ZeroSet ZeroResult::zero() const {
    ZeroSet set{};
    // std::lround rounds halves away from zero: 12.5 gives 13 and -12.5 gives -13.
    for (std::size_t c = 0; c < 3; ++c) set[c] = static_cast<std::int32_t>(std::lround(average[c]));
    return set;
}

}  // namespace ravurevare
