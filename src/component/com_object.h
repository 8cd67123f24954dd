#pragma once
// IUnknown for the component's COM objects: a reference count, one count of the module while
// the object lives, and QueryInterface over the interfaces the class derives from (with the
// interfaces those extend: IDispatch for a dual interface, IProvideClassInfo for
// IProvideClassInfo2).
//
// Objects are made with makeObject, which hands out the first reference.

#include "platform/win32/windows_headers.h"

#include <ocidl.h>
#include <wrl/client.h>

#include <atomic>
#include <type_traits>

#include "component/module.h"

namespace ravurevare::com {

template <typename First, typename... Rest>
class ComObject : public First, public Rest... {
public:
    ComObject() = default;
    virtual ~ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = interfaceFor(iid);
        if (*object == nullptr) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

private:
    template <typename Interface>
    void* match(REFIID iid) {
        if (iid == __uuidof(Interface)) return static_cast<Interface*>(this);
        if constexpr (std::is_base_of_v<IDispatch, Interface>)
            if (iid == IID_IDispatch) return static_cast<Interface*>(this);
        if constexpr (std::is_base_of_v<IProvideClassInfo, Interface>)
            if (iid == IID_IProvideClassInfo) return static_cast<Interface*>(this);
        return nullptr;
    }
    void* interfaceFor(REFIID iid) {
        if (iid == IID_IUnknown) return static_cast<First*>(this);
        void* found = match<First>(iid);
        ((found = found != nullptr ? found : match<Rest>(iid)), ...);
        return found;
    }

    std::atomic<ULONG> references_{1};
    ModuleObject module_;
};

// A new object of type T, holding its first reference. (Not through ComPtr::Attach: the
// mingw-w64 ComPtr adds a reference there, unlike Microsoft's.)
template <typename T, typename... Args>
Microsoft::WRL::ComPtr<T> makeObject(Args&&... args) {
    T* made = new T(std::forward<Args>(args)...);
    Microsoft::WRL::ComPtr<T> object(made);
    made->Release();
    return object;
}

}  // namespace ravurevare::com
