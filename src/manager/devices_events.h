#pragma once
// The events of the device manager, in the order and with the arguments automation hosts
// receive them. Every list update is bracketed by PlateListUpdateBegin and PlateListUpdateDone.

#include <cstdint>
#include <string>

namespace ravurevare {

class DevicesEvents {
public:
    virtual ~DevicesEvents() = default;
    virtual void PlateListUpdateBegin() {}
    // The plate is already in the collection, under the key SerialNumber.
    virtual void PlateArrived(const std::u16string& /*DevicePath*/, const std::u16string& /*SerialNumber*/) {}
    // The plate is already out of the collection and has raised its own Removal. SerialNumber is
    // empty for a plate that was stored under a generated "USB Device n" key.
    virtual void PlateRemoved(const std::u16string& /*DevicePath*/, const std::u16string& /*SerialNumber*/) {}
    // A plate object for the path did not answer its serial-number read and was not stored.
    virtual void PlateNotResponding(const std::u16string& /*DevicePath*/) {}
    // Plates in the collection now, matching interfaces found over all registered types, and
    // whether any plate arrived or was removed.
    virtual void PlateListUpdateDone(std::int32_t /*Plates*/, std::int32_t /*HIDs*/, bool /*Changed*/) {}
};

}  // namespace ravurevare
