/*
 * Holds the apartment, the core manager, the event source that forwards its events, and the
 * wrapped plate collection, and exposes the manager through the dual interface with one connection
 * point.
 */
#pragma once
// ZEL_HID_Devices, the one class hosts create: the COM shell over the core's device manager.

#include <memory>

#include "component/apartment.h"
#include "component/devices_event_source.h"
#include "component/event_source_object.h"
#include "component/zel_usbhidio.h"
#include "manager/zel_hid_devices.h"

namespace ravurevare::com {

class DevicesObject final : public EventSourceObject<_ZEL_HID_Devices> {
public:
    explicit DevicesObject(std::shared_ptr<Apartment> apartment);
    ~DevicesObject() override;

    STDMETHODIMP get_Plates(_ZEL_HID_Plates** pRetVal) override;
    STDMETHODIMP PlateDevicesOpen(short VendorID, short ProductID, VARIANT VersionNumber) override;
    STDMETHODIMP PlateDevicesRefresh() override;
    STDMETHODIMP PlateDevicesClose() override;
    STDMETHODIMP PlateDevicesRegister(short VendorID, short ProductID, short VersionNumber) override;

private:
    // Members are initialized in declaration order. events_ needs the base's connection point, and
    // plates_ is built from devices_, so devices_ must stay declared before plates_.
    std::shared_ptr<Apartment> apartment_;
    DevicesEventSource events_;
    ZEL_HID_Devices devices_;
    Microsoft::WRL::ComPtr<_ZEL_HID_Plates> plates_;
};

}  // namespace ravurevare::com
