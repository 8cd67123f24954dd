/*
 * Loads the type library from the module's own file without registering it, and hands out type
 * information by interface GUID. Every failing call is passed to check.
 */
#include "component/type_library.h"

#include <oleauto.h>

#include "component/com_error.h"
#include "component/module.h"

namespace ravurevare::com {

using Microsoft::WRL::ComPtr;

TypeLibrary::TypeLibrary() { check(::LoadTypeLibEx(modulePath().c_str(), REGKIND_NONE, &library_)); }

ComPtr<ITypeInfo> TypeLibrary::typeInfo(REFGUID guid) const {
    ComPtr<ITypeInfo> info;
    check(library_->GetTypeInfoOfGuid(guid, &info));
    return info;
}

ComPtr<ITypeInfo> TypeLibrary::vtableInfo(REFGUID guid) const {
    const ComPtr<ITypeInfo> dispatch = typeInfo(guid);
    HREFTYPE vtableSide = 0;
    // Index -1 asks the dispatch side of a dual interface for a reference to its virtual-table
    // side, which the next call resolves.
    check(dispatch->GetRefTypeOfImplType(static_cast<UINT>(-1), &vtableSide));
    ComPtr<ITypeInfo> info;
    check(dispatch->GetRefTypeInfo(vtableSide, &info));
    return info;
}

}  // namespace ravurevare::com
