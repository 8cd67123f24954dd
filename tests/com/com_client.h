#pragma once
// What the COM client tests share. They are clients like any host: the component is registered
// (regsvr32, by the test fixture) and reached through CoCreateInstance, never linked.
//  - ComApartment: a single-threaded apartment for the test's thread.
//  - simulatePlates: the number of simulated plates the component serves to the objects created
//    next (RAVUREVARE_SIMULATE of this process).
//  - pumpUntil: the host's message loop, run until something has happened.
//  - call: a late-bound call through IDispatch, by name, arguments in declaration order.
//  - EventSink: a dispatch sink on an object's connection point that records every event.

#include "platform/win32/windows_headers.h"

#include <oleauto.h>
#include <wrl/client.h>

#include <functional>
#include <string>
#include <vector>

#include "component/bstr.h"
#include "component/variant_value.h"
#include "component/zel_usbhidio.h"

namespace ravurevare::test {

using Microsoft::WRL::ComPtr;

class ComApartment {
public:
    ComApartment() { result_ = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ~ComApartment() {
        if (SUCCEEDED(result_)) ::CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    HRESULT result() const { return result_; }

private:
    HRESULT result_;
};

// 0 removes the variable: the component then serves the machine's real plates.
void simulatePlates(int count);

ComPtr<_ZEL_HID_Devices> createDevices();

// Runs the thread's messages until `done` holds; false if it has not after a generous while.
bool pumpUntil(const std::function<bool()>& done);

// A VARIANT argument or result, owned by the test.
class Value {
public:
    Value() { ::VariantInit(&v_); }
    Value(int value) : Value() { set(VT_I4).lVal = value; }
    Value(short value) : Value() { set(VT_I2).iVal = value; }
    Value(bool value) : Value() { set(VT_BOOL).boolVal = value ? VARIANT_TRUE : VARIANT_FALSE; }
    Value(double value) : Value() { set(VT_R8).dblVal = value; }
    Value(const char16_t* text) : Value() { set(VT_BSTR).bstrVal = com::Bstr(text).release(); }
    Value(const Value& other) : Value() { ::VariantCopy(&v_, const_cast<VARIANT*>(&other.v_)); }
    Value& operator=(const Value& other) {
        ::VariantCopy(&v_, const_cast<VARIANT*>(&other.v_));
        return *this;
    }
    ~Value() { ::VariantClear(&v_); }

    static Value missing() {
        Value v;
        v.set(VT_ERROR).scode = DISP_E_PARAMNOTFOUND;
        return v;
    }
    VARIANT& get() { return v_; }
    const VARIANT& get() const { return v_; }
    VARTYPE type() const { return V_VT(&v_); }
    // The value converted to a long, a double or a string by the automation rules.
    long asLong() const;
    double asDouble() const;
    std::u16string asText() const;

private:
    VARIANT& set(VARTYPE type) {
        V_VT(&v_) = type;
        return v_;
    }
    VARIANT v_;
};

struct CallResult {
    HRESULT result = E_FAIL;
    Value value;
    EXCEPINFO exception{};
    ~CallResult();
    CallResult() = default;
    CallResult(const CallResult&) = delete;
    CallResult& operator=(const CallResult&) = delete;
    CallResult(CallResult&& other) noexcept;
    std::u16string source() const { return com::textOf(exception.bstrSource); }
    std::u16string description() const { return com::textOf(exception.bstrDescription); }
};

// A late-bound call: DISPATCH_METHOD, DISPATCH_PROPERTYGET, DISPATCH_PROPERTYPUT (the new
// value is the last argument).
CallResult call(IDispatch* object, const wchar_t* name, WORD flags, std::vector<Value> arguments = {});

// The error information the failed early-bound call left: number, source and description.
struct ErrorInfo {
    HRESULT number = S_OK;
    std::u16string source;
    std::u16string description;
};
ErrorInfo lastErrorInfo(HRESULT failure);

// One event as a sink received it: the arguments in declaration order, each with the type it
// arrived with (a by-reference array keeps VT_BYREF) and, for arrays, its bounds.
struct ReceivedArgument {
    VARTYPE type;
    Value value;                                // by-reference values dereferenced
    std::vector<std::pair<long, long>> bounds;  // per dimension, first dimension first
};
struct ReceivedEvent {
    DISPID id;
    std::vector<ReceivedArgument> arguments;
};

class EventSink final : public IDispatch {
public:
    // Connects to the object's connection point for the event interface.
    EventSink(IUnknown* source, REFIID events);
    ~EventSink();
    EventSink(const EventSink&) = delete;
    EventSink& operator=(const EventSink&) = delete;

    HRESULT connected() const { return advised_; }
    const std::vector<ReceivedEvent>& events() const { return events_; }
    const ReceivedEvent* first(DISPID id) const;
    int count(DISPID id) const;
    // Runs the messages until an event with this identifier has arrived.
    bool waitFor(DISPID id, int occurrences = 1);

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
    STDMETHODIMP_(ULONG) Release() override { return --references_; }
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override;
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* parameters, VARIANT*, EXCEPINFO*,
                        UINT*) override;

private:
    IID eventInterface_;
    ComPtr<IConnectionPoint> point_;
    DWORD cookie_ = 0;
    HRESULT advised_ = E_FAIL;
    ULONG references_ = 1;  // lives on the test's stack
    std::vector<ReceivedEvent> events_;
};

}  // namespace ravurevare::test
