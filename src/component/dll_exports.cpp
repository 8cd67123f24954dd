// The four entry points of the in-process server, and the DLL's entry point.

#include "platform/win32/windows_headers.h"

#include "component/class_factory.h"
#include "component/com_object.h"
#include "component/module.h"
#include "component/registration.h"
#include "component/zel_usbhidio.h"

using namespace ravurevare::com;

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) setModuleHandle(instance);
    return TRUE;
}

// Only ZEL_HID_Devices has a class factory: the plates and the collection are made by the
// component alone.
STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (clsid != CLSID_ZEL_HID_Devices) return CLASS_E_CLASSNOTAVAILABLE;
    try {
        return makeObject<DevicesClassFactory>()->QueryInterface(iid, object);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

STDAPI DllCanUnloadNow() { return moduleCanUnload() ? S_OK : S_FALSE; }

STDAPI DllRegisterServer() { return registerServer(); }

STDAPI DllUnregisterServer() { return unregisterServer(); }

}  // extern "C"
