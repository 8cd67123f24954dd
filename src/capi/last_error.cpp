/*
 * Turns the exception being handled into a status code and fills the calling thread's last error
 * with a number, a source and a description. A host-layer Error keeps its category as the status.
 * A Component-category Error keeps its own number and source; any other Error takes the status as
 * its number and the interface as its source.
 */
#include "capi/last_error.h"

#include <exception>
#include <new>

#include "common/component_error.h"

namespace ravurevare::capi {

namespace {
constexpr const char* kInterfaceSource = "libravurevare";

// Fills the thread's last error and hands the status back, so each catch branch ends in a single
// return.
ravurevare_status fail(ravurevare_status status, std::int32_t number, std::string source, std::string description) {
    LastError& error = lastError();
    error.number = number;
    error.source = std::move(source);
    error.description = std::move(description);
    return status;
}
}  // namespace

LastError& lastError() {
    // thread_local: each thread reads only its own last failure, so one thread's failure never
    // overwrites another's.
    thread_local LastError error;
    return error;
}

ravurevare_status failFromCurrentException() noexcept {
    try {
        try {
            // Rethrows the exception being handled so the handlers below can sort it by type; this
            // needs a current exception.
            throw;
        } catch (const Error& e) {
            const auto status = static_cast<ravurevare_status>(e.category());
            if (e.category() == ErrorCategory::Component) return fail(status, e.number(), e.source(), e.what());
            return fail(status, status, kInterfaceSource, e.what());
        } catch (const ComponentError& e) {
            return fail(RAVUREVARE_ERROR_COMPONENT, e.number(), e.source(), e.description());
        } catch (const std::bad_alloc&) {
            return fail(RAVUREVARE_ERROR_INTERNAL, RAVUREVARE_ERROR_INTERNAL, kInterfaceSource, "out of memory");
        } catch (const std::exception& e) {
            return fail(RAVUREVARE_ERROR_INTERNAL, RAVUREVARE_ERROR_INTERNAL, kInterfaceSource, e.what());
        } catch (...) {
            return fail(RAVUREVARE_ERROR_INTERNAL, RAVUREVARE_ERROR_INTERNAL, kInterfaceSource, "unknown failure");
        }
    } catch (...) {
        // Not even the last error could be set (no memory for its text).
        return RAVUREVARE_ERROR_INTERNAL;
    }
}

}  // namespace ravurevare::capi
