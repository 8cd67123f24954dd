#pragma once
// The C interface's failures: every entry point runs its body through `guarded`, which turns an
// exception into a status code and the calling thread's last error. No exception crosses the
// interface.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "ravurevare/ravurevare.h"

namespace ravurevare::capi {

// A failure of the interface itself (not of the component), with its status code.
class InterfaceError : public std::runtime_error {
public:
    InterfaceError(ravurevare_status status, const std::string& description)
        : std::runtime_error(description), status_(status) {}
    ravurevare_status status() const { return status_; }

private:
    ravurevare_status status_;
};

struct LastError {
    std::int32_t number = 0;
    std::string source;
    std::string description;
};

// The calling thread's last error.
LastError& lastError();

// Sets the last error and returns the status.
ravurevare_status fail(ravurevare_status status, std::int32_t number, std::string source, std::string description);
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

// A null handle or output pointer: the argument's name says which.
template <typename T>
void requireArgument(T* pointer, const char* name) {
    if (pointer == nullptr) throw InterfaceError(RAVUREVARE_ERROR_ARGUMENT, std::string(name) + " is NULL");
}

}  // namespace ravurevare::capi
