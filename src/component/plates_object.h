#pragma once
// ZEL_HID_Plates: the COM shell over the core's plates collection. Hosts cannot create it; the
// device manager's object hands out its own.

#include <memory>

#include "component/apartment.h"
#include "component/dual_object.h"
#include "component/zel_usbhidio.h"
#include "manager/zel_hid_plates.h"

namespace ravurevare::com {

class PlatesObject final : public DualObject<_ZEL_HID_Plates> {
public:
    PlatesObject(std::shared_ptr<Apartment> apartment, std::shared_ptr<ZEL_HID_Plates> plates);

    STDMETHODIMP get_Item(VARIANT vntIndexKey, _ZEL_HID_PlateDevice** pRetVal) override;
    STDMETHODIMP get_NewEnum(IUnknown** pRetVal) override;
    STDMETHODIMP get_Count(long* pRetVal) override;

private:
    std::shared_ptr<Apartment> apartment_;
    std::shared_ptr<ZEL_HID_Plates> plates_;
};

}  // namespace ravurevare::com
