/*
 * Helpers through which tests reach the component the way a host does. An environment variable
 * picks the simulated plates before createDevices creates the in-process manager, call looks a
 * member up by name and invokes it through IDispatch, and lastErrorInfo reads the thread's error
 * object after an early-bound call fails. EventSink advises itself on a connection point in its
 * constructor, appends every Invoke it receives to events_, and unadvises in its destructor.
 * waitFor and pumpUntil run the thread's messages until a predicate on that list holds or about 30
 * seconds pass.
 */
#include "com_client.h"

#include <ocidl.h>

#include <algorithm>
#include <string>

namespace ravurevare::test {

// Must run before createDevices, because the variable affects only objects created afterwards; a
// count of 0 or less passes nullptr, which deletes the variable.
void simulatePlates(int count) {
    const std::string value = std::to_string(count);
    ::SetEnvironmentVariableA("RAVUREVARE_SIMULATE", count > 0 ? value.c_str() : nullptr);
}

// CoCreateInstance leaves the pointer null on failure, so callers can check the result with
// ASSERT_TRUE.
ComPtr<_ZEL_HID_Devices> createDevices() {
    ComPtr<_ZEL_HID_Devices> devices;
    ::CoCreateInstance(CLSID_ZEL_HID_Devices, nullptr, CLSCTX_INPROC_SERVER, IID__ZEL_HID_Devices,
                       reinterpret_cast<void**>(devices.GetAddressOf()));
    return devices;
}

bool pumpUntil(const std::function<bool()>& done) {
    // Comparing the signed difference keeps the deadline right when the tick counter wraps: with
    // guard at 0x00000010 and the clock at 0xFFFFFFF0, the difference is -32, so time is not yet
    // up.
    const DWORD guard = ::GetTickCount() + 30000;
    while (!done()) {
        if (static_cast<LONG>(::GetTickCount() - guard) > 0) return false;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
    return true;
}

// Converts into a fresh Value so its destructor clears the result while the source stays
// unchanged. By automation rules a VT_BOOL true becomes -1.
long Value::asLong() const {
    Value converted;
    ::VariantChangeType(&converted.v_, const_cast<VARIANT*>(&v_), 0, VT_I4);
    return converted.v_.lVal;
}

double Value::asDouble() const {
    Value converted;
    ::VariantChangeType(&converted.v_, const_cast<VARIANT*>(&v_), 0, VT_R8);
    return converted.v_.dblVal;
}

std::u16string Value::asText() const {
    Value converted;
    // Values with no text form, such as arrays, give the placeholder instead of failing the test.
    if (FAILED(::VariantChangeType(&converted.v_, const_cast<VARIANT*>(&v_), 0, VT_BSTR))) return u"<no text>";
    return com::textOf(converted.v_.bstrVal);
}

// Frees the strings that Invoke may have put in the EXCEPINFO; fields it never set stay null, and
// SysFreeString ignores null.
CallResult::~CallResult() {
    ::SysFreeString(exception.bstrSource);
    ::SysFreeString(exception.bstrDescription);
    ::SysFreeString(exception.bstrHelpFile);
}

CallResult::CallResult(CallResult&& other) noexcept : result(other.result), value(other.value), exception(other.exception) {
    // Zeroing the source leaves the strings with exactly one owner, so only one destructor frees
    // them.
    other.exception = EXCEPINFO{};
}

CallResult call(IDispatch* object, const wchar_t* name, WORD flags, std::vector<Value> arguments) {
    CallResult outcome;
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    outcome.result = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    // If the name is unknown, the lookup's HRESULT is returned and Invoke is never called.
    if (FAILED(outcome.result)) return outcome;
    // Dispatch takes the arguments last first; a let names its new value.
    std::reverse(arguments.begin(), arguments.end());
    // raw holds shallow copies of the VARIANTs; arguments, a by-value copy, keeps owning them
    // until Invoke returns.
    std::vector<VARIANT> raw;
    for (Value& argument : arguments) raw.push_back(argument.get());
    DISPID putId = DISPID_PROPERTYPUT;
    // For a put with arguments {1, 2.0}, rgvarg[0] is 2.0, named DISPID_PROPERTYPUT as the new
    // value, and rgvarg[1] is 1.
    DISPPARAMS parameters{raw.data(), nullptr, static_cast<UINT>(raw.size()), 0};
    if (flags & DISPATCH_PROPERTYPUT) {
        parameters.rgdispidNamedArgs = &putId;
        parameters.cNamedArgs = 1;
    }
    UINT argumentError = 0;
    // A put passes no result VARIANT, so value stays VT_EMPTY.
    outcome.result = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &parameters,
                                    (flags & DISPATCH_PROPERTYPUT) ? nullptr : &outcome.value.get(),
                                    &outcome.exception, &argumentError);
    return outcome;
}

ErrorInfo lastErrorInfo(HRESULT failure) {
    ErrorInfo info;
    info.number = failure;
    ComPtr<IErrorInfo> error;
    // GetErrorInfo hands over the thread's error object and clears it. With none (S_FALSE), only
    // the number is filled in.
    if (::GetErrorInfo(0, &error) != S_OK) return info;
    BSTR text = nullptr;
    error->GetSource(&text);
    info.source = com::textOf(text);
    ::SysFreeString(text);
    error->GetDescription(&text);
    info.description = com::textOf(text);
    ::SysFreeString(text);
    return info;
}

// Each step runs only if the previous one succeeded, so advised_ holds the first failure or
// Advise's success. The destructor unadvises only in the success case.
EventSink::EventSink(IUnknown* source, REFIID events) : eventInterface_(events) {
    ComPtr<IConnectionPointContainer> container;
    advised_ = source->QueryInterface(IID_PPV_ARGS(&container));
    if (SUCCEEDED(advised_)) advised_ = container->FindConnectionPoint(events, &point_);
    if (SUCCEEDED(advised_)) advised_ = point_->Advise(static_cast<IDispatch*>(this), &cookie_);
}

EventSink::~EventSink() {
    if (SUCCEEDED(advised_)) point_->Unadvise(cookie_);
}

const ReceivedEvent* EventSink::first(DISPID id) const {
    const auto found = std::find_if(events_.begin(), events_.end(), [id](const ReceivedEvent& e) { return e.id == id; });
    // The pointer refers into events_, so it is valid only until the next event is recorded.
    return found == events_.end() ? nullptr : &*found;
}

int EventSink::count(DISPID id) const {
    return static_cast<int>(std::count_if(events_.begin(), events_.end(), [id](const ReceivedEvent& e) { return e.id == id; }));
}

bool EventSink::waitFor(DISPID id, int occurrences) {
    return pumpUntil([&] { return count(id) >= occurrences; });
}

STDMETHODIMP EventSink::QueryInterface(REFIID iid, void** object) {
    // Also answering for the event interface lets the connection point accept this sink.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == eventInterface_) {
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP EventSink::GetTypeInfoCount(UINT* count) {
    *count = 0;
    return S_OK;
}

STDMETHODIMP EventSink::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }

// Events arrive by DISPID, so no name is ever resolved.
STDMETHODIMP EventSink::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return DISP_E_UNKNOWNNAME; }

STDMETHODIMP EventSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* parameters, VARIANT*, EXCEPINFO*, UINT*) {
    ReceivedEvent event{id, {}};
    // rgvarg holds the arguments last first, so walking i down from cArgs-1 stores them in
    // declaration order; with three arguments i is 2, 1, 0.
    for (UINT i = parameters->cArgs; i-- > 0;) {
        const VARIANT& argument = parameters->rgvarg[i];
        ReceivedArgument received{V_VT(&argument), {}, {}};
        ::VariantCopyInd(&received.value.get(), const_cast<VARIANT*>(&argument));
        if (V_VT(&argument) & VT_ARRAY) {
            SAFEARRAY* array = (V_VT(&argument) & VT_BYREF) ? *V_ARRAYREF(&argument) : V_ARRAY(&argument);
            // Dimensions are numbered from 1. A three-channel vector gives one pair, (0, 2).
            for (UINT d = 1; array != nullptr && d <= ::SafeArrayGetDim(array); ++d) {
                LONG lower = 0;
                LONG upper = 0;
                ::SafeArrayGetLBound(array, d, &lower);
                ::SafeArrayGetUBound(array, d, &upper);
                received.bounds.emplace_back(lower, upper);
            }
        }
        event.arguments.push_back(std::move(received));
    }
    events_.push_back(std::move(event));
    return S_OK;
}

}  // namespace ravurevare::test
