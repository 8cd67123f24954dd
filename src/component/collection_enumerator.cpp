/*
 * Wraps a ComEnumerator over the plates' VARIANTs and forwards the IEnumVARIANT calls to it,
 * adding an IDispatch whose only member is DISPID_NEWENUM. Clone and that member put a clone of
 * the inner walk into a new CollectionEnumerator, so every enumerator handed out answers For Each
 * again. No type information is offered: the count is zero and no name resolves.
 */
#include "component/collection_enumerator.h"

namespace ravurevare::com {

using Microsoft::WRL::ComPtr;

CollectionEnumerator::CollectionEnumerator(std::shared_ptr<const Plates> plates)
    : walk_(makeObject<ComEnumerator<VariantEnumeration>>(std::move(plates))) {}

// Takes a walk already made, as Clone hands it over.
CollectionEnumerator::CollectionEnumerator(ComPtr<IEnumVARIANT> walk) : walk_(std::move(walk)) {}

STDMETHODIMP CollectionEnumerator::Next(ULONG count, VARIANT* items, ULONG* fetched) {
    return walk_->Next(count, items, fetched);
}

STDMETHODIMP CollectionEnumerator::Skip(ULONG count) { return walk_->Skip(count); }

STDMETHODIMP CollectionEnumerator::Reset() { return walk_->Reset(); }

STDMETHODIMP CollectionEnumerator::Clone(IEnumVARIANT** clone) {
    if (clone == nullptr) return E_POINTER;
    *clone = nullptr;
    ComPtr<IEnumVARIANT> walk;
    const HRESULT cloned = walk_->Clone(&walk);
    if (FAILED(cloned)) return cloned;
    try {
        // Made here, with its first reference, for the caller.
        *clone = new CollectionEnumerator(std::move(walk));
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

STDMETHODIMP CollectionEnumerator::GetTypeInfoCount(UINT* count) {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
}

STDMETHODIMP CollectionEnumerator::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info != nullptr) *info = nullptr;
    return DISP_E_BADINDEX;
}

STDMETHODIMP CollectionEnumerator::GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) {
    // Every name is unknown, so each of the count ids is set to DISPID_UNKNOWN.
    for (UINT i = 0; i < count && ids != nullptr; ++i) ids[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
}

STDMETHODIMP CollectionEnumerator::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result,
                                          EXCEPINFO*, UINT*) {
    // Answers only DISPID_NEWENUM, called as a method or read as a property; the parameters are
    // ignored.
    if (id != DISPID_NEWENUM) return DISP_E_MEMBERNOTFOUND;
    if ((flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) == 0) return DISP_E_MEMBERNOTFOUND;
    if (result == nullptr) return E_POINTER;
    // A walk of its own, from the first plate, whatever this one has walked already.
    ComPtr<IEnumVARIANT> fresh;
    // The clone starts where this enumerator stands; the Reset below moves it to the first plate
    // without moving this one.
    const HRESULT cloned = Clone(&fresh);
    if (FAILED(cloned)) return cloned;
    fresh->Reset();
    ::VariantInit(result);
    V_VT(result) = VT_UNKNOWN;
    // Detach gives the reference to result, which the caller clears.
    V_UNKNOWN(result) = fresh.Detach();
    return S_OK;
}

}  // namespace ravurevare::com
