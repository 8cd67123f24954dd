#pragma once
// The one connection point of an event source: the sinks that hosts advise for its event
// interface, and the raising of an event on each of them through IDispatch::Invoke.
//
// The connection point is part of its container: it has no reference count of its own (it
// counts on the container's), so it lives exactly as long as the container, and a host that
// holds the point keeps the container alive.

#include "platform/win32/windows_headers.h"

#include <ocidl.h>
#include <wrl/client.h>

#include <vector>

namespace ravurevare::com {

class ConnectionPoint final : public IConnectionPoint {
public:
    ConnectionPoint(IConnectionPointContainer& container, REFIID events) : container_(container), events_(events) {}
    ConnectionPoint(const ConnectionPoint&) = delete;
    ConnectionPoint& operator=(const ConnectionPoint&) = delete;

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return container_.AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return container_.Release(); }

    STDMETHODIMP GetConnectionInterface(IID* iid) override;
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** container) override;
    // The sink must implement the event interface (as a dispatch interface).
    STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override;
    STDMETHODIMP Unadvise(DWORD cookie) override;
    STDMETHODIMP EnumConnections(IEnumConnections** connections) override;

    REFIID events() const { return events_; }
    bool hasSinks() const { return !sinks_.empty(); }

    // Calls `each` with every sink advised now, in the order they were advised. A handler may
    // advise or unadvise sinks: each sink advised when the walk started is called at most once,
    // and a sink unadvised meanwhile is not called any more. Walks by cookie rather than by
    // position, so that no one else's turn moves, and copies nothing: data events come at the
    // plate's rate.
    template <typename Each>
    void forEachSink(Each&& each) {
        const DWORD last = nextCookie_ - 1;
        DWORD called = 0;
        for (;;) {
            const Sink* next = nullptr;
            for (const Sink& sink : sinks_)
                if (sink.cookie > called) {
                    next = &sink;
                    break;
                }
            if (next == nullptr || next->cookie > last) return;
            called = next->cookie;
            const Microsoft::WRL::ComPtr<IDispatch> events = next->events;  // the handler may unadvise it
            each(events.Get());
        }
    }

private:
    struct Sink {
        DWORD cookie;
        Microsoft::WRL::ComPtr<IDispatch> events;
    };

    IConnectionPointContainer& container_;
    const IID events_;
    std::vector<Sink> sinks_;  // in advise order, so by growing cookie
    DWORD nextCookie_ = 1;
};

}  // namespace ravurevare::com
