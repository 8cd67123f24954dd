/*
 * Serves the plates collection to hosts. get_Item and get_NewEnum look plates up in the core
 * collection and wrap each through PlateDeviceObject::of with the shared apartment, while
 * get_Count passes the core count straight through.
 */
#include "component/plates_object.h"

#include "component/automation_values.h"
#include "component/collection_enumerator.h"
#include "component/plate_device_object.h"

namespace ravurevare::com {

PlatesObject::PlatesObject(std::shared_ptr<Apartment> apartment, std::shared_ptr<ZEL_HID_Plates> plates)
    : DualObject(apartment->typeLibrary()), apartment_(std::move(apartment)), plates_(std::move(plates)) {}

STDMETHODIMP PlatesObject::get_Item(VARIANT vntIndexKey, _ZEL_HID_PlateDevice** pRetVal) {
    return result(pRetVal, [&]() -> _ZEL_HID_PlateDevice* {
        const ZEL_HID_Plates::PlatePtr plate = plates_->get_Item(coreVariantOf(vntIndexKey));
        if (!plate) return nullptr;
        // Detach hands the caller the reference that of() returned, without releasing it here.
        return PlateDeviceObject::of(apartment_, plate).Detach();
    });
}

STDMETHODIMP PlatesObject::get_NewEnum(IUnknown** pRetVal) {
    return result(pRetVal, [&]() -> IUnknown* {
        // The enumerator gets a list built now, holding a reference to each plate's object. Plates
        // the core adds afterwards do not show up in it.
        auto plates = std::make_shared<CollectionEnumerator::Plates>();
        for (const ZEL_HID_Plates::PlatePtr& plate : plates_->get_NewEnum())
            plates->push_back(PlateDeviceObject::of(apartment_, plate));
        return static_cast<IEnumVARIANT*>(makeObject<CollectionEnumerator>(std::move(plates)).Detach());
    });
}

STDMETHODIMP PlatesObject::get_Count(long* pRetVal) {
    return result(pRetVal, [&] { return plates_->get_Count(); });
}

}  // namespace ravurevare::com
