#pragma once
// The class factory of ZEL_HID_Devices, the one class hosts can create. Each object is made in
// the calling thread's apartment.

#include "platform/win32/windows_headers.h"

#include <unknwn.h>

#include "component/com_object.h"

namespace ravurevare::com {

class DevicesClassFactory final : public ComObject<IClassFactory> {
public:
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
    STDMETHODIMP LockServer(BOOL lock) override;
};

}  // namespace ravurevare::com
