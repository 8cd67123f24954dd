#include "component/com_error.h"

#include <oleauto.h>
#include <wrl/client.h>

#include <new>
#include <system_error>

#include "common/component_error.h"
#include "common/text.h"
#include "component/bstr.h"

namespace ravurevare::com {
namespace {

using Microsoft::WRL::ComPtr;

// The error information of a failed member, for the host to read after the call. A failure
// to record it leaves the HRESULT to speak alone.
void setErrorInfo(REFIID source, const ComponentError& error) noexcept {
    try {
        ComPtr<ICreateErrorInfo> create;
        if (FAILED(::CreateErrorInfo(&create))) return;
        const Bstr errorSource(text::fromUtf8(error.source()));
        const Bstr description(text::fromUtf8(error.description()));
        create->SetGUID(source);
        create->SetSource(errorSource.get());
        create->SetDescription(description.get());
        ComPtr<IErrorInfo> info;
        if (SUCCEEDED(create.As(&info))) ::SetErrorInfo(0, info.Get());
    } catch (...) {
    }
}

// A failure without error information of its own must not leave an older one behind.
HRESULT withoutErrorInfo(HRESULT result) noexcept {
    ::SetErrorInfo(0, nullptr);
    return result;
}

}  // namespace

HRESULT resultOfErrorNumber(std::int32_t number) {
    if (number < 0) return static_cast<HRESULT>(number);
    if (number == 0) return E_FAIL;
    return MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, number & 0xFFFF);
}

HRESULT failureOfCurrentException(REFIID source) noexcept {
    try {
        throw;
    } catch (const ComponentError& error) {
        setErrorInfo(source, error);
        return resultOfErrorNumber(error.number());
    } catch (const ComFailure& failure) {
        return withoutErrorInfo(failure.result());
    } catch (const std::bad_alloc&) {
        return withoutErrorInfo(E_OUTOFMEMORY);
    } catch (const std::system_error& error) {
        const bool systemCode = error.code().category() == std::system_category();
        return withoutErrorInfo(systemCode ? HRESULT_FROM_WIN32(error.code().value()) : E_UNEXPECTED);
    } catch (...) {
        return withoutErrorInfo(E_UNEXPECTED);
    }
}

}  // namespace ravurevare::com
