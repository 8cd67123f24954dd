#pragma once
// The WScript object of the test suite's script host: the part of the Windows Script Host's
// object that the README's example uses, with event connections that work under Wine (whose
// cscript has neither WScript.ConnectObject nor a WScript.Sleep that lets events through).
//   WScript.Echo arg, ...                 prints the arguments, separated by blanks
//   WScript.Sleep milliseconds            lets the thread's messages (timers, events) run
//   WScript.CreateObject(progId[, prefix]) creates an object; with a prefix, connects its events
//   WScript.ConnectObject object, prefix  calls the script's prefix_Event procedures on events

#include "platform/win32/windows_headers.h"

#include <activscp.h>
#include <wrl/client.h>

#include <memory>
#include <string>
#include <vector>

namespace ravurevare::test {

class EventConnection;

class HostObject final : public IDispatch {
public:
    explicit HostObject(IActiveScript& engine);
    ~HostObject();
    HostObject(const HostObject&) = delete;
    HostObject& operator=(const HostObject&) = delete;

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }  // lives as long as the host's run
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* parameters, VARIANT* result,
                        EXCEPINFO*, UINT*) override;

private:
    HRESULT echo(const DISPPARAMS& parameters);
    HRESULT sleep(const DISPPARAMS& parameters);
    HRESULT createObject(const DISPPARAMS& parameters, VARIANT* result);
    HRESULT connectObject(IDispatch* object, const std::wstring& prefix);

    IActiveScript& engine_;
    std::vector<std::unique_ptr<EventConnection>> connections_;
};

}  // namespace ravurevare::test
