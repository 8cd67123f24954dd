/*
 * Creates DevicesObject instances for hosts through IClassFactory, and passes server locks on to
 * the module's count.
 */
#include "component/class_factory.h"

#include "component/apartment.h"
#include "component/com_error.h"
#include "component/devices_object.h"

namespace ravurevare::com {

STDMETHODIMP DevicesClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    HRESULT queried = E_UNEXPECTED;
    // The object's first reference goes when this statement ends, so it survives only through the
    // reference QueryInterface gave the caller.
    const HRESULT created = comBoundary(IID_IClassFactory, [&] {
        queried = makeObject<DevicesObject>(Apartment::current())->QueryInterface(iid, object);
    });
    return FAILED(created) ? created : queried;
}

STDMETHODIMP DevicesClassFactory::LockServer(BOOL lock) {
    lockModule(lock != FALSE);
    return S_OK;
}

}  // namespace ravurevare::com
