#include "capi/last_error.h"

#include <exception>
#include <new>

#include "common/component_error.h"
#include "host/host_system.h"

namespace ravurevare::capi {

namespace {
constexpr const char* kInterfaceSource = "libravurevare";
}  // namespace

LastError& lastError() {
    thread_local LastError error;
    return error;
}

ravurevare_status fail(ravurevare_status status, std::int32_t number, std::string source, std::string description) {
    LastError& error = lastError();
    error.number = number;
    error.source = std::move(source);
    error.description = std::move(description);
    return status;
}

ravurevare_status failFromCurrentException() noexcept {
    try {
        try {
            throw;
        } catch (const InterfaceError& e) {
            return fail(e.status(), e.status(), kInterfaceSource, e.what());
        } catch (const ComponentError& e) {
            return fail(RAVUREVARE_ERROR_COMPONENT, e.number(), e.source(), e.description());
        } catch (const host::HostSystemError& e) {
            return fail(RAVUREVARE_ERROR_SYSTEM, RAVUREVARE_ERROR_SYSTEM, kInterfaceSource, e.what());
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
