#pragma once
// The events a plate raises, in the order and with the arguments automation hosts receive them.
// Arrays are views into the plate's own buffers, valid only during the call.

#include <cstdint>
#include <span>

#include "common/bounded_array_2d.h"

namespace ravurevare {

using Channels3 = std::span<const std::int32_t, 3>;
using Volts3 = std::span<const float, 3>;
using Forces3 = std::span<const float, 3>;
using Statistics3 = std::span<const double, 3>;

class PlateDeviceEvents {
public:
    virtual ~PlateDeviceEvents() = default;
    virtual void EncoderIn(std::int32_t /*Count*/) {}
    virtual void SampleIn(std::int32_t /*Sample*/, Channels3 /*ConverterData*/, Volts3 /*ConverterVolts*/) {}
    virtual void ForcesIn(std::int32_t /*Sample*/, Forces3 /*Forces*/, Volts3 /*ConverterVolts*/) {}
    virtual void ZeroDone(std::int32_t /*Samples*/, Statistics3 /*ZeroAve*/, Statistics3 /*ZeroSD*/,
                          Statistics3 /*ZeroRMS*/) {}
    // Channel first, sample second; the sample dimension may be longer than Samples.
    virtual void TestDone(std::int32_t /*Samples*/, const BoundedArray2D<float>& /*Forces*/,
                          const BoundedArray2D<float>& /*Volts*/) {}
    virtual void BufferOverRun(std::int32_t /*Samples*/) {}
    virtual void DataClipped(std::int32_t /*Samples*/) {}
    virtual void ReadTimeout() {}
    virtual void WriteTimeout() {}
    virtual void Removal() {}
};

}  // namespace ravurevare
