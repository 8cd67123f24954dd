#pragma once
// Self-registration: the type library, the three classes (CLSID with the in-process server's
// path and the "Apartment" threading model) and the programmatic identifier
// ZEL_USBHIDIO.ZEL_HID_Devices of the creatable class.
//
// The 32-bit and the 64-bit DLL register the same classes and type library. On 64-bit Windows
// the class keys of each bitness are apart, but the programmatic identifier and the type
// library's key are shared: unregistering one bitness removes its own class keys and its own
// platform's entry of the type library, and leaves what the other bitness still uses.

#include "platform/win32/windows_headers.h"

namespace ravurevare::com {

// S_OK, or the failing call's HRESULT (a registry code as HRESULT_FROM_WIN32).
HRESULT registerServer();
HRESULT unregisterServer();

}  // namespace ravurevare::com
