#pragma once
// The standard COM enumerators (IEnumVARIANT, IEnumConnections, IEnumConnectionPoints) over a
// list taken when the enumerator is made: a later change of what it lists does not change what
// it yields. Clones share the list and start where the original stands.
//
// A Policy names the enumerator's interface and item type, what the list keeps of each item,
// and how an item is handed to the caller (with its own reference):
//     using Interface = IEnumX; using Item = ...; using Kept = ...;
//     static void handOut(const Kept& kept, Item& item);

#include "platform/win32/windows_headers.h"

#include <oleauto.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "component/com_object.h"

namespace ravurevare::com {

template <typename Policy>
class ComEnumerator final : public ComObject<typename Policy::Interface> {
public:
    using Interface = typename Policy::Interface;
    using Item = typename Policy::Item;
    using List = std::vector<typename Policy::Kept>;

    explicit ComEnumerator(std::shared_ptr<const List> list, std::size_t position = 0)
        : list_(std::move(list)), position_(position) {}

    STDMETHODIMP Next(ULONG count, Item* items, ULONG* fetched) override {
        if (items == nullptr || (count > 1 && fetched == nullptr)) return E_POINTER;
        ULONG handed = 0;
        for (; handed < count && position_ < list_->size(); ++handed, ++position_)
            Policy::handOut((*list_)[position_], items[handed]);
        if (fetched != nullptr) *fetched = handed;
        return handed == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override {
        const std::size_t left = list_->size() - position_;
        position_ += std::min<std::size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override {
        position_ = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(Interface** clone) override {
        if (clone == nullptr) return E_POINTER;
        *clone = makeObject<ComEnumerator>(list_, position_).Detach();
        return S_OK;
    }

private:
    std::shared_ptr<const List> list_;
    std::size_t position_;
};

// The plates of a collection, as the VARIANTs (VT_DISPATCH) that automation hosts walk.
struct VariantEnumeration {
    using Interface = IEnumVARIANT;
    using Item = VARIANT;
    using Kept = Microsoft::WRL::ComPtr<IDispatch>;
    static void handOut(const Kept& kept, VARIANT& item) {
        ::VariantInit(&item);
        V_VT(&item) = VT_DISPATCH;
        kept.CopyTo(&V_DISPATCH(&item));
    }
};

struct ConnectionEnumeration {
    using Interface = IEnumConnections;
    using Item = CONNECTDATA;
    struct Kept {
        Microsoft::WRL::ComPtr<IUnknown> sink;
        DWORD cookie;
    };
    static void handOut(const Kept& kept, CONNECTDATA& item) {
        kept.sink.CopyTo(&item.pUnk);
        item.dwCookie = kept.cookie;
    }
};

struct ConnectionPointEnumeration {
    using Interface = IEnumConnectionPoints;
    using Item = IConnectionPoint*;
    using Kept = Microsoft::WRL::ComPtr<IConnectionPoint>;
    static void handOut(const Kept& kept, IConnectionPoint*& item) { kept.CopyTo(&item); }
};

}  // namespace ravurevare::com
