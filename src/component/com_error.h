#pragma once
// Errors at the COM boundary. Every COM method of the component runs its body through
// comBoundary, the one place where C++ failures become HRESULTs:
//  - a ComponentError of the core (a host's argument error) becomes the HRESULT of its number
//    and the thread's error information (number, source, description), which automation hosts
//    show as Err.Number, Err.Source and Err.Description;
//  - a failed COM or system call of the shell keeps its own HRESULT;
//  - running out of memory is E_OUTOFMEMORY, anything else E_UNEXPECTED.

#include "platform/win32/windows_headers.h"

#include <cstdint>
#include <exception>

namespace ravurevare::com {

// A failed COM or system call inside the shell, on its way to the method's boundary.
class ComFailure : public std::exception {
public:
    explicit ComFailure(HRESULT result) : result_(result) {}
    HRESULT result() const noexcept { return result_; }
    const char* what() const noexcept override { return "COM call failed"; }

private:
    HRESULT result_;
};

inline void check(HRESULT result) {
    if (FAILED(result)) throw ComFailure(result);
}

// The caller's out-parameter, which must not be null.
template <typename T>
T& out(T* parameter) {
    if (parameter == nullptr) throw ComFailure(E_POINTER);
    return *parameter;
}

// The HRESULT of an automation error number: an object error (kObjectErrorBase + n) is one
// already; a runtime error number n (9, 13, ...) is the control facility's error n, which
// automation hosts report as n again.
HRESULT resultOfErrorNumber(std::int32_t number);

// Turns the exception being handled into an HRESULT as above. `source` is the interface whose
// member failed.
HRESULT failureOfCurrentException(REFIID source) noexcept;

template <typename Body>
HRESULT comBoundary(REFIID source, Body&& body) noexcept {
    try {
        body();
        return S_OK;
    } catch (...) {
        return failureOfCurrentException(source);
    }
}

}  // namespace ravurevare::com
