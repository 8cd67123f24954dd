#pragma once
// The type library embedded in the DLL, loaded from the DLL's own file. It describes every
// interface the component implements; IDispatch is served from it.

#include "platform/win32/windows_headers.h"

#include <oaidl.h>
#include <wrl/client.h>

namespace ravurevare::com {

class TypeLibrary {
public:
    // Throws ComFailure when the library cannot be loaded.
    TypeLibrary();

    ITypeLib* get() const { return library_.Get(); }
    // The type information as the library lists it: for a dual interface its dispatch side,
    // what hosts ask IDispatch::GetTypeInfo for.
    Microsoft::WRL::ComPtr<ITypeInfo> typeInfo(REFGUID guid) const;
    // The virtual-table side of a dual interface, through which IDispatch::Invoke calls the
    // members.
    Microsoft::WRL::ComPtr<ITypeInfo> vtableInfo(REFGUID guid) const;

private:
    Microsoft::WRL::ComPtr<ITypeLib> library_;
};

}  // namespace ravurevare::com
