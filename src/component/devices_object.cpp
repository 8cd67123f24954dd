/*
 * Wraps the core device manager as the object hosts create. The constructor builds the event
 * source on the object's connection point, advises the manager of it, and wraps the manager's
 * plate collection once. Each interface member then runs the manager's call inside member or
 * result, so a thrown failure comes back as an HRESULT.
 */
#include "component/devices_object.h"

#include "component/automation_values.h"
#include "component/plates_object.h"

namespace ravurevare::com {

DevicesObject::DevicesObject(std::shared_ptr<Apartment> apartment)
    : EventSourceObject(apartment->typeLibrary(), CLSID_ZEL_HID_Devices, DIID___ZEL_HID_Devices),
      apartment_(std::move(apartment)),
      events_(eventPoint()),
      devices_(apartment_->plateEnvironment()),
      plates_(makeObject<PlatesObject>(apartment_, devices_.get_Plates())) {
    // From here on, the manager's events reach events_ and, through it, the sinks of this object's
    // connection point.
    devices_.advise(&events_);
}

// Unadvising here stops the manager from raising events into events_ while or after that member is
// destroyed.
DevicesObject::~DevicesObject() { devices_.unadvise(&events_); }

STDMETHODIMP DevicesObject::get_Plates(_ZEL_HID_Plates** pRetVal) {
    return result(pRetVal, [&] {
        _ZEL_HID_Plates* plates = nullptr;
        // CopyTo adds a reference for the caller, so every call hands out the same collection
        // object that was made in the constructor.
        plates_.CopyTo(&plates);
        return plates;
    });
}

STDMETHODIMP DevicesObject::PlateDevicesOpen(short VendorID, short ProductID, VARIANT VersionNumber) {
    return member([&] { devices_.PlateDevicesOpen(VendorID, ProductID, coreVariantOf(VersionNumber)); });
}

STDMETHODIMP DevicesObject::PlateDevicesRefresh() {
    return member([&] { devices_.PlateDevicesRefresh(); });
}

STDMETHODIMP DevicesObject::PlateDevicesClose() {
    return member([&] { devices_.PlateDevicesClose(); });
}

STDMETHODIMP DevicesObject::PlateDevicesRegister(short VendorID, short ProductID, short VersionNumber) {
    return member([&] { devices_.PlateDevicesRegister(VendorID, ProductID, VersionNumber); });
}

}  // namespace ravurevare::com
