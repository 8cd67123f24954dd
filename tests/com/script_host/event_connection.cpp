/*
 * Connects a script to one object's events: the constructor walks from IProvideClassInfo2 to the
 * default source interface's IID, then through the coclass's type library to that interface's
 * ITypeInfo, then to the object's connection point, and registers this sink there. result_ keeps
 * the first failing HRESULT, and the destructor unregisters only if every step succeeded. Invoke
 * turns the event's DISPID into its name, puts the prefix in front and calls the script procedure
 * of that name with the event's own arguments.
 */
#include "event_connection.h"

namespace ravurevare::test {

using Microsoft::WRL::ComPtr;

EventConnection::EventConnection(IActiveScript& engine, IDispatch* object, std::wstring prefix)
    : engine_(engine), prefix_(std::move(prefix)) {
    ComPtr<IProvideClassInfo2> classInfo;
    ComPtr<ITypeInfo> coclass;
    ComPtr<ITypeLib> library;
    UINT index = 0;
    ComPtr<IConnectionPointContainer> container;
    result_ = object->QueryInterface(IID_PPV_ARGS(&classInfo));
    if (SUCCEEDED(result_)) result_ = classInfo->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events_);
    if (SUCCEEDED(result_)) result_ = classInfo->GetClassInfo(&coclass);
    if (SUCCEEDED(result_)) result_ = coclass->GetContainingTypeLib(&library, &index);
    if (SUCCEEDED(result_)) result_ = library->GetTypeInfoOfGuid(events_, &eventInfo_);
    if (SUCCEEDED(result_)) result_ = object->QueryInterface(IID_PPV_ARGS(&container));
    if (SUCCEEDED(result_)) result_ = container->FindConnectionPoint(events_, &point_);
    // The point is given this sink, whose AddRef and Release are fixed, so the connection's owner
    // alone decides how long it lives.
    if (SUCCEEDED(result_)) result_ = point_->Advise(static_cast<IDispatch*>(this), &cookie_);
}

EventConnection::~EventConnection() {
    // point_ and cookie_ are valid only when every step, Advise included, succeeded.
    if (SUCCEEDED(result_)) point_->Unadvise(cookie_);
}

STDMETHODIMP EventConnection::QueryInterface(REFIID iid, void** object) {
    // The event's IID is accepted too, since the connection point may ask the sink for the very
    // interface it fires.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == events_) {
        *object = static_cast<IDispatch*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP EventConnection::GetTypeInfoCount(UINT* count) {
    *count = 0;
    return S_OK;
}

STDMETHODIMP EventConnection::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    *info = nullptr;
    return E_NOTIMPL;
}

// The source calls the sink by DISPID only, so no name is ever resolved here.
STDMETHODIMP EventConnection::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return DISP_E_UNKNOWNNAME; }

STDMETHODIMP EventConnection::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* parameters, VARIANT*, EXCEPINFO*,
                                     UINT*) {
    BSTR event = nullptr;
    UINT names = 0;
    // An unknown DISPID or a nameless member drops the event, and the source still sees S_OK.
    if (FAILED(eventInfo_->GetNames(id, &event, 1, &names)) || names == 0) return S_OK;
    // For example, prefix "Plate_" and event "SampleIn" give "Plate_SampleIn".
    std::wstring procedure = prefix_ + event;
    ::SysFreeString(event);

    ComPtr<IDispatch> script;
    // A null item name gives the dispatch of the script's global procedures.
    if (FAILED(engine_.GetScriptDispatch(nullptr, &script))) return S_OK;
    LPOLESTR name = procedure.data();
    DISPID procedureId = DISPID_UNKNOWN;
    // No such procedure means the script does not handle this event, so it is dropped.
    if (FAILED(script->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &procedureId))) return S_OK;
    // A failure inside the procedure reaches the script site as a script error.
    script->Invoke(procedureId, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, parameters, nullptr, nullptr, nullptr);
    // The DISPPARAMS pass through unchanged, so the procedure gets the arguments in the source's
    // order, and the source sees success whatever the procedure returned.
    return S_OK;
}

}  // namespace ravurevare::test
