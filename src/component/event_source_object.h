/*
 * Adds to DualObject one embedded ConnectionPoint for the event interface given at construction,
 * plus the coclass's type information. The container members find or enumerate that single point,
 * IProvideClassInfo2 reports the class and the event interface's IID, and derived classes reach
 * the point through eventPoint to raise events on it.
 */
#pragma once
// A dual-interface object that raises events: one connection point for its event interface,
// found through IConnectionPointContainer, and IProvideClassInfo2, through which a host learns
// the object's class and its default event interface (script hosts connect event handlers by
// it).

#include "platform/win32/windows_headers.h"

#include <olectl.h>

#include <memory>

#include "component/com_enumerator.h"
#include "component/connection_point.h"
#include "component/dual_object.h"

namespace ravurevare::com {

template <typename Dual>
class EventSourceObject : public DualObject<Dual, IConnectionPointContainer, IProvideClassInfo2> {
public:
    EventSourceObject(const TypeLibrary& library, REFCLSID coclass, REFIID events)
        : DualObject<Dual, IConnectionPointContainer, IProvideClassInfo2>(library),
          classInfo_(library.typeInfo(coclass)),
          events_(*this, events) {}

    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** points) override {
        if (points == nullptr) return E_POINTER;
        *points = nullptr;
        return comBoundary(IID_IConnectionPointContainer, [&] {
            using Enumerator = ComEnumerator<ConnectionPointEnumeration>;
            // The list has exactly one entry, a ComPtr to the embedded point, so the enumerator
            // holds a reference to it for as long as the list lives.
            auto list = std::make_shared<Enumerator::List>(1, Microsoft::WRL::ComPtr<IConnectionPoint>(&events_));
            *points = makeObject<Enumerator>(std::move(list)).Detach();
        });
    }
    STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
        if (point == nullptr) return E_POINTER;
        *point = nullptr;
        // Any IID other than the event interface's gets CONNECT_E_NOCONNECTION.
        if (iid != events_.events()) return CONNECT_E_NOCONNECTION;
        // The point is a member rather than a separate allocation, yet it is still AddRef'd before
        // being handed out, as an out-parameter interface must be.
        events_.AddRef();
        *point = &events_;
        return S_OK;
    }

    STDMETHODIMP GetClassInfo(ITypeInfo** info) override {
        if (info == nullptr) return E_POINTER;
        return classInfo_.CopyTo(info);
    }
    STDMETHODIMP GetGUID(DWORD kind, GUID* guid) override {
        if (guid == nullptr) return E_POINTER;
        // Only the default source dispinterface kind is answered; any other kind gets
        // E_INVALIDARG.
        if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
        *guid = events_.events();
        return S_OK;
    }

protected:
    // Derived classes pass this to their event source. It is valid once this base is constructed,
    // which happens before any derived member is built.
    ConnectionPoint& eventPoint() { return events_; }

private:
    Microsoft::WRL::ComPtr<ITypeInfo> classInfo_;
    ConnectionPoint events_;
};

}  // namespace ravurevare::com
