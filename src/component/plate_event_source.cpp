/*
 * Turns each core plate event into a call on the sinks of the plate's connection point. Every
 * method passes raiseEvent the point, the event's dispatch identifier and a lambda that appends
 * the arguments in signature order. Data events first copy their per-channel values into the
 * member arrays, then add those arrays.
 */
#include "component/plate_event_source.h"

namespace ravurevare::com {
namespace {

// The dispatch identifiers of __ZEL_HID_PlateDevice.
enum PlateEvent : DISPID {
    // These numbers must match the event interface's dispatch identifiers, since sinks receive
    // events by identifier; renumbering one sends its arguments to another handler.
    kEncoderIn = 1,
    kSampleIn = 2,
    kForcesIn = 3,
    kZeroDone = 4,
    kTestDone = 5,
    kBufferOverRun = 6,
    kDataClipped = 7,
    kReadTimeout = 8,
    kWriteTimeout = 9,
    kRemoval = 10,
};

}  // namespace

void PlateEventSource::EncoderIn(std::int32_t Count) {
    raiseEvent(point_, kEncoderIn, [&](EventCall& call) { call.add(Count); });
}

// converterVolts_ serves both SampleIn and ForcesIn and is refilled just before each add, so it
// carries the current event's volts.
void PlateEventSource::SampleIn(std::int32_t Sample, Channels3 ConverterData, Volts3 ConverterVolts) {
    raiseEvent(point_, kSampleIn, [&](EventCall& call) {
        call.add(Sample).add(converterData_.fill(ConverterData)).add(converterVolts_.fill(ConverterVolts));
    });
}

void PlateEventSource::ForcesIn(std::int32_t Sample, Forces3 Forces, Volts3 ConverterVolts) {
    raiseEvent(point_, kForcesIn, [&](EventCall& call) {
        call.add(Sample).add(forces_.fill(Forces)).add(converterVolts_.fill(ConverterVolts));
    });
}

void PlateEventSource::ZeroDone(std::int32_t Samples, Statistics3 ZeroAve, Statistics3 ZeroSD,
                                Statistics3 ZeroRMS) {
    raiseEvent(point_, kZeroDone, [&](EventCall& call) {
        call.add(Samples).add(zeroAve_.fill(ZeroAve)).add(zeroSD_.fill(ZeroSD)).add(zeroRMS_.fill(ZeroRMS));
    });
}

void PlateEventSource::TestDone(std::int32_t Samples, const BoundedArray2D<float>& Forces,
                                const BoundedArray2D<float>& Volts) {
    // Once per run: the run's arrays are copied for the sinks, channel first, sample second.
    raiseEvent(point_, kTestDone, [&](EventCall& call) { call.add(Samples).add(Forces).add(Volts); });
}

void PlateEventSource::BufferOverRun(std::int32_t Samples) {
    raiseEvent(point_, kBufferOverRun, [&](EventCall& call) { call.add(Samples); });
}

void PlateEventSource::DataClipped(std::int32_t Samples) {
    raiseEvent(point_, kDataClipped, [&](EventCall& call) { call.add(Samples); });
}

// The three notification-only events pass an empty lambda, so their sinks are called with no
// arguments.
void PlateEventSource::ReadTimeout() {
    raiseEvent(point_, kReadTimeout, [](EventCall&) {});
}

void PlateEventSource::WriteTimeout() {
    raiseEvent(point_, kWriteTimeout, [](EventCall&) {});
}

void PlateEventSource::Removal() {
    raiseEvent(point_, kRemoval, [](EventCall&) {});
}

}  // namespace ravurevare::com
