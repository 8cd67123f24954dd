/*
 * Implements the script's WScript object as a hand-made IDispatch: GetIDsOfNames maps the four
 * member names, compared without case, to fixed DISPIDs, and Invoke sends each DISPID to its
 * helper. Arguments are read in script order and converted by VARIANT coercion. CreateObject and
 * ConnectObject both end in connectObject, which keeps each successful EventConnection in
 * connections_, so event sinks stay registered until the host object is destroyed. Sleep pumps the
 * thread's messages, which is how those events and timers get delivered while the script waits.
 */
#include "host_object.h"

#include <oleauto.h>

#include <cstdio>
#include <cwchar>

#include "event_connection.h"

namespace ravurevare::test {

using Microsoft::WRL::ComPtr;

namespace {

// DISPIDs begin at 1, so none of them equals DISPID_UNKNOWN, which GetIDsOfNames uses to mark a
// miss.
enum Member : DISPID { kEcho = 1, kSleep, kCreateObject, kConnectObject };

struct Name {
    const wchar_t* text;
    Member id;
};
constexpr Name kNames[] = {
    {L"Echo", kEcho}, {L"Sleep", kSleep}, {L"CreateObject", kCreateObject}, {L"ConnectObject", kConnectObject}};

// The argument in declaration order (dispatch passes them last first), converted.
HRESULT argument(const DISPPARAMS& parameters, UINT position, VARTYPE type, VARIANT& value) {
    // A missing argument fails before value is touched.
    if (position >= parameters.cArgs) return DISP_E_BADPARAMCOUNT;
    ::VariantInit(&value);
    // Dispatch stores arguments last first: with cArgs 2, position 0 reads rgvarg[1].
    return ::VariantChangeType(&value, &parameters.rgvarg[parameters.cArgs - 1 - position], 0, type);
}

std::string utf8(const wchar_t* text, int length) {
    // A first call measures the bytes and a second fills them; an empty line measures 0 and gives
    // an empty string.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, length, bytes.data(), size, nullptr, nullptr);
    return bytes;
}

}  // namespace

HostObject::HostObject(IActiveScript& engine) : engine_(engine) {}

HostObject::~HostObject() = default;

STDMETHODIMP HostObject::QueryInterface(REFIID iid, void** object) {
    if (iid == IID_IUnknown || iid == IID_IDispatch) {
        *object = static_cast<IDispatch*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP HostObject::GetTypeInfoCount(UINT* count) {
    *count = 0;
    return S_OK;
}

STDMETHODIMP HostObject::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    *info = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP HostObject::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    HRESULT result = S_OK;
    for (UINT i = 0; i < count; ++i) {
        // Every slot is filled even when a name misses; one miss makes the whole call return
        // DISP_E_UNKNOWNNAME.
        ids[i] = DISPID_UNKNOWN;
        for (const Name& name : kNames)
            if (_wcsicmp(names[i], name.text) == 0) ids[i] = name.id;
        if (ids[i] == DISPID_UNKNOWN) result = DISP_E_UNKNOWNNAME;
    }
    return result;
}

STDMETHODIMP HostObject::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* parameters, VARIANT* result, EXCEPINFO*,
                                UINT*) {
    switch (id) {
        case kEcho:
            return echo(*parameters);
        case kSleep:
            return sleep(*parameters);
        case kCreateObject:
            return createObject(*parameters, result);
        case kConnectObject: {
            VARIANT object;
            VARIANT prefix;
            HRESULT converted = argument(*parameters, 0, VT_DISPATCH, object);
            if (SUCCEEDED(converted)) converted = argument(*parameters, 1, VT_BSTR, prefix);
            // The object is argument 0 and the prefix argument 1, as in "WScript.ConnectObject
            // plate, \"Plate_\"".
            if (SUCCEEDED(converted)) converted = connectObject(V_DISPATCH(&object), V_BSTR(&prefix));
            ::VariantClear(&object);
            ::VariantClear(&prefix);
            return converted;
        }
        default:
            return DISP_E_MEMBERNOTFOUND;
    }
}

HRESULT HostObject::echo(const DISPPARAMS& parameters) {
    std::wstring line;
    for (UINT i = 0; i < parameters.cArgs; ++i) {
        VARIANT text;
        // Any argument that will not become a string fails the whole Echo, and nothing is printed.
        if (FAILED(argument(parameters, i, VT_BSTR, text))) return DISP_E_TYPEMISMATCH;
        if (i > 0) line += L' ';
        line.append(V_BSTR(&text), ::SysStringLen(V_BSTR(&text)));
        ::VariantClear(&text);
    }
    // puts adds the newline, and the flush keeps the output in order with stderr and with a parent
    // reading the pipe.
    std::puts(utf8(line.data(), static_cast<int>(line.size())).c_str());
    std::fflush(stdout);
    return S_OK;
}

HRESULT HostObject::sleep(const DISPPARAMS& parameters) {
    VARIANT milliseconds;
    const HRESULT converted = argument(parameters, 0, VT_I4, milliseconds);
    if (FAILED(converted)) return converted;
    // The end tick may wrap past the DWORD range, which the signed difference below allows for.
    const DWORD end = ::GetTickCount() + static_cast<DWORD>(V_I4(&milliseconds));
    for (;;) {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        // The unsigned difference read as signed survives the wrap: end 100 and now 4294967200
        // give 196 ms left, and a passed end gives 0 or less.
        const LONG left = static_cast<LONG>(end - ::GetTickCount());
        if (left <= 0) return S_OK;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left), QS_ALLINPUT);
    }
}

HRESULT HostObject::createObject(const DISPPARAMS& parameters, VARIANT* result) {
    VARIANT progId;
    HRESULT outcome = argument(parameters, 0, VT_BSTR, progId);
    CLSID clsid{};
    if (SUCCEEDED(outcome)) outcome = ::CLSIDFromProgID(V_BSTR(&progId), &clsid);
    ::VariantClear(&progId);
    ComPtr<IDispatch> object;
    if (SUCCEEDED(outcome))
        outcome = ::CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch,
                                     reinterpret_cast<void**>(object.GetAddressOf()));
    // A prefix as second argument connects the new object's events, and a failure there fails
    // CreateObject and releases the object.
    if (SUCCEEDED(outcome) && parameters.cArgs > 1) {
        VARIANT prefix;
        outcome = argument(parameters, 1, VT_BSTR, prefix);
        if (SUCCEEDED(outcome)) outcome = connectObject(object.Get(), V_BSTR(&prefix));
        ::VariantClear(&prefix);
    }
    if (FAILED(outcome)) return outcome;
    if (result != nullptr) {
        V_VT(result) = VT_DISPATCH;
        // Detach hands the object's reference to the caller's VARIANT.
        V_DISPATCH(result) = object.Detach();
    }
    return S_OK;
}

HRESULT HostObject::connectObject(IDispatch* object, const std::wstring& prefix) {
    auto connection = std::make_unique<EventConnection>(engine_, object, prefix);
    const HRESULT connected = connection->result();
    // A failed connection is destroyed here without unregistering, since its result_ shows it
    // never registered.
    if (SUCCEEDED(connected)) connections_.push_back(std::move(connection));
    return connected;
}

}  // namespace ravurevare::test
