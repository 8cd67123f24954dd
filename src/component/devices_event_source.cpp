/*
 * Forwards the device manager's notifications to the sinks connected to the object's event point.
 * Each override adds its arguments to an EventCall in the order the event interface declares them,
 * then raises the call under one fixed dispatch identifier.
 */
#include "component/devices_event_source.h"

#include "component/event_arguments.h"

namespace ravurevare::com {
namespace {

// The dispatch identifiers of __ZEL_HID_Devices.
enum DevicesEvent : DISPID {
    // These values must match the dispatch identifiers that the type library gives the event
    // interface's members, because sinks are invoked by these numbers alone.
    kPlateListUpdateBegin = 1,
    kPlateArrived = 2,
    kPlateRemoved = 3,
    kPlateNotResponding = 4,
    kPlateListUpdateDone = 5,
};

}  // namespace

void DevicesEventSource::PlateListUpdateBegin() {
    // An event without arguments still goes through raiseEvent, which does nothing when no sink is
    // connected.
    raiseEvent(point_, kPlateListUpdateBegin, [](EventCall&) {});
}

void DevicesEventSource::PlateArrived(const std::u16string& DevicePath, const std::u16string& SerialNumber) {
    raiseEvent(point_, kPlateArrived, [&](EventCall& call) { call.add(DevicePath).add(SerialNumber); });
}

void DevicesEventSource::PlateRemoved(const std::u16string& DevicePath, const std::u16string& SerialNumber) {
    raiseEvent(point_, kPlateRemoved, [&](EventCall& call) { call.add(DevicePath).add(SerialNumber); });
}

void DevicesEventSource::PlateNotResponding(const std::u16string& DevicePath) {
    raiseEvent(point_, kPlateNotResponding, [&](EventCall& call) { call.add(DevicePath); });
}

void DevicesEventSource::PlateListUpdateDone(std::int32_t Plates, std::int32_t HIDs, bool Changed) {
    raiseEvent(point_, kPlateListUpdateDone, [&](EventCall& call) { call.add(Plates).add(HIDs).add(Changed); });
}

}  // namespace ravurevare::com
