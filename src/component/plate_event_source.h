#pragma once
// A plate's events, raised on the sinks of its connection point (__ZEL_HID_PlateDevice). The
// arrays of the data events are the plate object's: one set, refilled for each event.

#include "component/connection_point.h"
#include "component/event_arguments.h"
#include "plate/plate_device_events.h"

namespace ravurevare::com {

class PlateEventSource final : public PlateDeviceEvents {
public:
    explicit PlateEventSource(ConnectionPoint& point) : point_(point) {}

    void EncoderIn(std::int32_t Count) override;
    void SampleIn(std::int32_t Sample, Channels3 ConverterData, Volts3 ConverterVolts) override;
    void ForcesIn(std::int32_t Sample, Forces3 Forces, Volts3 ConverterVolts) override;
    void ZeroDone(std::int32_t Samples, Statistics3 ZeroAve, Statistics3 ZeroSD, Statistics3 ZeroRMS) override;
    void TestDone(std::int32_t Samples, const BoundedArray2D<float>& Forces,
                  const BoundedArray2D<float>& Volts) override;
    void BufferOverRun(std::int32_t Samples) override;
    void DataClipped(std::int32_t Samples) override;
    void ReadTimeout() override;
    void WriteTimeout() override;
    void Removal() override;

private:
    ConnectionPoint& point_;
    ChannelArray<std::int32_t> converterData_;
    ChannelArray<float> converterVolts_;
    ChannelArray<float> forces_;
    ChannelArray<double> zeroAve_;
    ChannelArray<double> zeroSD_;
    ChannelArray<double> zeroRMS_;
};

}  // namespace ravurevare::com
