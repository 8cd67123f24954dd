#pragma once
// The host layer's failures as its one error type: what the core throws (its component errors,
// the host system's) becomes ravurevare::Error with the core's number, source and text.

#include <string>
#include <utility>

#include "common/component_error.h"
#include "host/host_system.h"
#include "ravurevare/error.hpp"

namespace ravurevare::host {

inline Error plateError(int number, const std::string& what) {
    return Error(ErrorCategory::Plate, "plate " + std::to_string(number) + " " + what);
}

template <typename Body>
decltype(auto) translated(Body&& body) {
    try {
        return std::forward<Body>(body)();
    } catch (const ComponentError& e) {
        throw Error(ErrorCategory::Component, e.number(), e.source(), e.description());
    } catch (const HostSystemError& e) {
        throw Error(ErrorCategory::System, e.what());
    }
}

}  // namespace ravurevare::host
