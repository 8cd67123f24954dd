#pragma once
// The C interface's failures: every entry point runs its body through `guarded`, which turns an
// exception into a status code and the calling thread's last error. No exception crosses the
// interface. The interface's own failures are the host layer's errors: their categories are the
// status codes.

#include <cstdint>
#include <string>

#include "ravurevare/error.hpp"
#include "ravurevare/ravurevare.h"

namespace ravurevare::capi {

struct LastError {
    std::int32_t number = 0;
    std::string source;
    std::string description;
};

// The calling thread's last error.
LastError& lastError();

// The status of the exception being handled (call inside a catch block only).
ravurevare_status failFromCurrentException() noexcept;

template <typename Body>
ravurevare_status guarded(Body&& body) noexcept {
    try {
        body();
        return RAVUREVARE_OK;
    } catch (...) {
        return failFromCurrentException();
    }
}

// A null output or input pointer: the argument's name says which.
template <typename T>
void requireArgument(T* pointer, const char* name) {
    if (pointer == nullptr) throw Error(ErrorCategory::Argument, std::string(name) + " is NULL");
}

}  // namespace ravurevare::capi
