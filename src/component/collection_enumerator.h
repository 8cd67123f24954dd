#pragma once
// The enumerator that the plates collection's NewEnum hands out: the plates, as VARIANTs, in
// position order (IEnumVARIANT).
//
// The collection itself has no member with the standard enumerator identifier, so script hosts
// cannot walk it with For Each; they walk what NewEnum returns instead. For that the enumerator
// also answers IDispatch's DISPID_NEWENUM with a fresh enumerator over the same plates:
//     For Each plate In devices.Plates.NewEnum          (VBScript)
//     new Enumerator(devices.Plates.NewEnum)            (JScript)

#include "platform/win32/windows_headers.h"

#include <wrl/client.h>

#include <memory>

#include "component/com_enumerator.h"

namespace ravurevare::com {

class CollectionEnumerator final : public ComObject<IEnumVARIANT, IDispatch> {
public:
    using Plates = ComEnumerator<VariantEnumeration>::List;
    explicit CollectionEnumerator(std::shared_ptr<const Plates> plates);

    STDMETHODIMP Next(ULONG count, VARIANT* items, ULONG* fetched) override;
    STDMETHODIMP Skip(ULONG count) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumVARIANT** clone) override;

    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT index, LCID, ITypeInfo** info) override;
    STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
    STDMETHODIMP Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* parameters, VARIANT* result,
                        EXCEPINFO* exception, UINT* argumentError) override;

private:
    explicit CollectionEnumerator(Microsoft::WRL::ComPtr<IEnumVARIANT> walk);

    Microsoft::WRL::ComPtr<IEnumVARIANT> walk_;
};

}  // namespace ravurevare::com
