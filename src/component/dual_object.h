#pragma once
// A COM object whose default interface is a dual interface of the type library. IDispatch is
// the type information's: names are looked up and calls made through ITypeInfo, which applies
// the declared defaults of optional arguments for late-bound callers, takes named arguments,
// and turns a member's failure with error information into DISP_E_EXCEPTION carrying that
// information. ISupportErrorInfo says that the dual interface reports rich errors.

#include "platform/win32/windows_headers.h"

#include <oleauto.h>

#include <type_traits>
#include <utility>

#include "component/com_error.h"
#include "component/com_object.h"
#include "component/type_library.h"

namespace ravurevare::com {

template <typename Dual, typename... Others>
class DualObject : public ComObject<Dual, ISupportErrorInfo, Others...> {
public:
    explicit DualObject(const TypeLibrary& library)
        : typeInfo_(library.typeInfo(__uuidof(Dual))), vtableInfo_(library.vtableInfo(__uuidof(Dual))) {}

    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        if (count == nullptr) return E_POINTER;
        *count = 1;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
        if (info == nullptr) return E_POINTER;
        *info = nullptr;
        if (index != 0) return DISP_E_BADINDEX;
        return typeInfo_.CopyTo(info);
    }
    STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
        return ::DispGetIDsOfNames(vtableInfo_.Get(), names, count, ids);
    }
    STDMETHODIMP Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* parameters, VARIANT* result,
                        EXCEPINFO* exception, UINT* argumentError) override {
        if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
        // JScript has no syntax for a property get with arguments (CalibMatElem(1, 2)): it
        // calls it as a method, and a method call of a property get reads the property.
        if (flags == DISPATCH_METHOD) flags |= DISPATCH_PROPERTYGET;
        return vtableInfo_->Invoke(static_cast<Dual*>(this), id, flags, parameters, result, exception,
                                   argumentError);
    }

    STDMETHODIMP InterfaceSupportsErrorInfo(REFIID iid) override {
        return iid == __uuidof(Dual) ? S_OK : S_FALSE;
    }

protected:
    // Runs a member's body at the COM boundary of the dual interface.
    template <typename Body>
    static HRESULT member(Body&& body) noexcept {
        return comBoundary(__uuidof(Dual), std::forward<Body>(body));
    }
    // A member with a result: the slot gets what `produce` returns, or stays null (for a
    // string, array or object) when the member fails.
    template <typename T, typename Produce>
    static HRESULT result(T* slot, Produce&& produce) noexcept {
        if (slot == nullptr) return E_POINTER;
        if constexpr (std::is_pointer_v<T>) *slot = nullptr;
        return member([&] { *slot = produce(); });
    }

private:
    Microsoft::WRL::ComPtr<ITypeInfo> typeInfo_;
    Microsoft::WRL::ComPtr<ITypeInfo> vtableInfo_;
};

}  // namespace ravurevare::com
