// The C entry points of sessions, zeroing and acquisition.

#include <algorithm>
#include <cstring>
#include <string>

#include "capi/last_error.h"
#include "capi/session.h"

using ravurevare::capi::guarded;
using ravurevare::capi::InterfaceError;
using ravurevare::capi::requireArgument;

namespace {
ravurevare_session& session(ravurevare_session* handle) {
    requireArgument(handle, "session");
    handle->checkThread();
    return *handle;
}
}  // namespace

extern "C" {

RAVUREVARE_API const char* RAVUREVARE_CALL ravurevare_version(void) { return RAVUREVARE_VERSION; }

RAVUREVARE_API int32_t RAVUREVARE_CALL ravurevare_last_error_number(void) {
    return ravurevare::capi::lastError().number;
}
RAVUREVARE_API const char* RAVUREVARE_CALL ravurevare_last_error_source(void) {
    return ravurevare::capi::lastError().source.c_str();
}
RAVUREVARE_API const char* RAVUREVARE_CALL ravurevare_last_error_description(void) {
    return ravurevare::capi::lastError().description.c_str();
}

RAVUREVARE_API void RAVUREVARE_CALL ravurevare_session_options_init(ravurevare_session_options* options) {
    if (options == nullptr) return;
    *options = ravurevare_session_options{};
    options->struct_size = sizeof(ravurevare_session_options);
}

RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_open(const ravurevare_session_options* options,
                                                                 ravurevare_session** session) {
    return guarded([&] {
        requireArgument(session, "session");
        *session = nullptr;
        ravurevare::host::HostSystemOptions host;
        if (options != nullptr) {
            // Members beyond the caller's struct_size keep their defaults.
            ravurevare_session_options given{};
            if (options->struct_size < sizeof(uint32_t))
                throw InterfaceError(RAVUREVARE_ERROR_ARGUMENT, "options->struct_size is not set");
            std::memcpy(&given, options, std::min<std::size_t>(options->struct_size, sizeof given));
            if (given.simulated_plates < 0 || given.simulated_plates > ravurevare::sim::kMaxSimulatedPlates)
                throw InterfaceError(RAVUREVARE_ERROR_ARGUMENT, "simulated_plates must be 0 to " +
                                                                    std::to_string(ravurevare::sim::kMaxSimulatedPlates));
            host.simulatedPlates = given.simulated_plates;
            host.virtualClock = given.virtual_clock != 0;
        }
        *session = new ravurevare_session(host);
    });
}

RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_open_simulated(int32_t plates,
                                                                           ravurevare_session** session) {
    ravurevare_session_options options;
    ravurevare_session_options_init(&options);
    options.simulated_plates = plates;
    if (plates < 1)
        return ravurevare::capi::fail(RAVUREVARE_ERROR_ARGUMENT, RAVUREVARE_ERROR_ARGUMENT, "libravurevare",
                                      "plates must be at least 1");
    return ravurevare_open(&options, session);
}

RAVUREVARE_API void RAVUREVARE_CALL ravurevare_close(ravurevare_session* session) {
    if (session == nullptr) return;
    guarded([&] {
        session->checkThread();
        delete session;
    });
}

RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_plate_count(ravurevare_session* handle, int32_t* count) {
    return guarded([&] {
        requireArgument(count, "count");
        *count = session(handle).plateCount();
    });
}

RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_plate_at(ravurevare_session* handle, int32_t position,
                                                                     ravurevare_plate** plate) {
    return guarded([&] {
        requireArgument(plate, "plate");
        *plate = nullptr;
        *plate = &session(handle).plateAt(position);
    });
}

RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_plate_by_serial(ravurevare_session* handle,
                                                                            const char* serial_number,
                                                                            ravurevare_plate** plate) {
    return guarded([&] {
        requireArgument(plate, "plate");
        requireArgument(serial_number, "serial_number");
        *plate = nullptr;
        *plate = &session(handle).plateBySerial(serial_number);
    });
}

RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_zero(ravurevare_session* handle, int32_t samples,
                                                                 int32_t store) {
    return guarded([&] { session(handle).zero(samples, store != 0); });
}

RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_start(ravurevare_session* handle) {
    return guarded([&] { session(handle).start(); });
}

RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_read(ravurevare_session* handle, int32_t samples_per_plate,
                                                                 int32_t timeout_ms, int32_t* counts, float* volts,
                                                                 float* forces, int32_t* sequence, int32_t* flags,
                                                                 int32_t* samples_read) {
    return guarded([&] {
        requireArgument(samples_read, "samples_read");
        *samples_read = 0;
        if (timeout_ms < 0 && timeout_ms != RAVUREVARE_WAIT_FOREVER)
            throw InterfaceError(RAVUREVARE_ERROR_ARGUMENT, "timeout_ms must be 0 or more, or RAVUREVARE_WAIT_FOREVER");
        std::optional<std::uint32_t> timeout;
        if (timeout_ms >= 0) timeout = static_cast<std::uint32_t>(timeout_ms);
        *samples_read = session(handle).read(samples_per_plate, timeout, {counts, volts, forces, sequence, flags});
    });
}

RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_stop(ravurevare_session* handle) {
    return guarded([&] { session(handle).stop(); });
}

RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_record(ravurevare_session* handle, int32_t samples_per_plate,
                                                                   int32_t* counts, float* volts, float* forces,
                                                                   int32_t* sequence, int32_t* flags,
                                                                   int32_t* samples_read) {
    return guarded([&] {
        requireArgument(samples_read, "samples_read");
        *samples_read = 0;
        *samples_read = session(handle).record(samples_per_plate, {counts, volts, forces, sequence, flags});
    });
}

}  // extern "C"
