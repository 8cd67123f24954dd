/*
 * Implements the connection point's members over the sinks_ list: Advise queries the sink for the
 * event interface and appends it with the next cookie, Unadvise removes it by cookie, and
 * EnumConnections copies the list into a ComEnumerator. Reference counts go to the container.
 */
#include "component/connection_point.h"

#include <olectl.h>

#include <algorithm>
#include <memory>

#include "component/com_enumerator.h"

namespace ravurevare::com {

using Microsoft::WRL::ComPtr;

STDMETHODIMP ConnectionPoint::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (iid != IID_IUnknown && iid != IID_IConnectionPoint) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    *object = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP ConnectionPoint::GetConnectionInterface(IID* iid) {
    if (iid == nullptr) return E_POINTER;
    *iid = events_;
    return S_OK;
}

STDMETHODIMP ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
    if (container == nullptr) return E_POINTER;
    container_.AddRef();
    *container = &container_;
    return S_OK;
}

STDMETHODIMP ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
    if (cookie == nullptr) return E_POINTER;
    *cookie = 0;
    if (sink == nullptr) return E_POINTER;
    ComPtr<IDispatch> events;
    // Kept as IDispatch so raising an event can call Invoke; a sink without the event interface is
    // refused.
    if (FAILED(sink->QueryInterface(events_, reinterpret_cast<void**>(events.GetAddressOf()))))
        return CONNECT_E_CANNOTCONNECT;
    try {
        sinks_.push_back({nextCookie_, std::move(events)});
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    *cookie = nextCookie_++;
    return S_OK;
}

STDMETHODIMP ConnectionPoint::Unadvise(DWORD cookie) {
    const auto found = std::find_if(sinks_.begin(), sinks_.end(), [cookie](const Sink& s) { return s.cookie == cookie; });
    // An unknown or already removed cookie, 0 included, fails and changes nothing.
    if (found == sinks_.end()) return CONNECT_E_NOCONNECTION;
    sinks_.erase(found);
    return S_OK;
}

STDMETHODIMP ConnectionPoint::EnumConnections(IEnumConnections** connections) {
    if (connections == nullptr) return E_POINTER;
    *connections = nullptr;
    try {
        // The sinks as they are now, each with its own reference, so a later Advise or Unadvise
        // does not change what the enumerator yields.
        auto list = std::make_shared<ComEnumerator<ConnectionEnumeration>::List>();
        for (const Sink& sink : sinks_) list->push_back({sink.events, sink.cookie});
        *connections = makeObject<ComEnumerator<ConnectionEnumeration>>(std::move(list)).Detach();
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace ravurevare::com
