#pragma once
// The device manager's events, raised on the sinks of its connection point
// (__ZEL_HID_Devices).

#include "component/connection_point.h"
#include "manager/devices_events.h"

namespace ravurevare::com {

class DevicesEventSource final : public DevicesEvents {
public:
    explicit DevicesEventSource(ConnectionPoint& point) : point_(point) {}

    void PlateListUpdateBegin() override;
    void PlateArrived(const std::u16string& DevicePath, const std::u16string& SerialNumber) override;
    void PlateRemoved(const std::u16string& DevicePath, const std::u16string& SerialNumber) override;
    void PlateNotResponding(const std::u16string& DevicePath) override;
    void PlateListUpdateDone(std::int32_t Plates, std::int32_t HIDs, bool Changed) override;

private:
    ConnectionPoint& point_;
};

}  // namespace ravurevare::com
