#pragma once
// One object's events, delivered to a script: a sink on the object's default event interface
// (found through IProvideClassInfo2) that calls the script's procedure named after the prefix
// and the event ("Plate_SampleIn") with the event's arguments. Events without a procedure are
// dropped, as the Windows Script Host drops them.

#include "platform/win32/windows_headers.h"

#include <activscp.h>
#include <ocidl.h>
#include <wrl/client.h>

#include <string>

namespace ravurevare::test {

class EventConnection final : public IDispatch {
public:
    // Connects; failed() tells whether the object offers no default event interface.
    EventConnection(IActiveScript& engine, IDispatch* object, std::wstring prefix);
    ~EventConnection();
    EventConnection(const EventConnection&) = delete;
    EventConnection& operator=(const EventConnection&) = delete;

    HRESULT result() const { return result_; }

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }  // owned by the host object
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* parameters, VARIANT*, EXCEPINFO*,
                        UINT*) override;

private:
    IActiveScript& engine_;
    std::wstring prefix_;
    IID events_{};
    Microsoft::WRL::ComPtr<ITypeInfo> eventInfo_;  // the event interface, for the event names
    Microsoft::WRL::ComPtr<IConnectionPoint> point_;
    DWORD cookie_ = 0;
    HRESULT result_ = E_FAIL;
};

}  // namespace ravurevare::test
