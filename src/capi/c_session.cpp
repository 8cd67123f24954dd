// The C entry points of the library, sessions, finding plates and plug and play.

#include <algorithm>

#include "capi/c_text.h"
#include "capi/handles.h"
#include "host/session_state.h"

using ravurevare::Error;
using ravurevare::ErrorCategory;
using ravurevare::capi::copyText;
using ravurevare::capi::guarded;
using ravurevare::capi::plateHandle;
using ravurevare::capi::requireArgument;
using ravurevare::capi::requireCapacity;
using ravurevare::capi::sessionOf;

namespace {
// The handle of a plate the session gives out, numbered by the session.
ravurevare_plate handleOf(ravurevare_session session, const ravurevare::Plate& plate) {
    // Packs the session handle with the plate's number, so the same plate always yields the same
    // handle within a session.
    return plateHandle(session, plate.number());
}

std::unique_ptr<ravurevare::Session> openSession(const ravurevare_session_options& given) {
    // The upper bound 16 matches kMaxSimulatedPlates.
    if (given.simulated_plates < 0 || given.simulated_plates > 16)
        throw Error(ErrorCategory::Argument, "simulated_plates must be 0 to 16");
    // Only two values are accepted. RAVUREVARE_OPEN_ALL opens the plates as soon as the session
    // exists; RAVUREVARE_OPEN_NONE leaves opening to later calls such as ravurevare_open_plate.
    if (given.open_plates != RAVUREVARE_OPEN_ALL && given.open_plates != RAVUREVARE_OPEN_NONE)
        throw Error(ErrorCategory::Argument, "open_plates must be RAVUREVARE_OPEN_ALL or RAVUREVARE_OPEN_NONE");
    ravurevare::host::HostSystemOptions options;
    options.simulatedPlates = given.simulated_plates;
    // Any nonzero value turns the virtual clock on.
    options.virtualClock = given.virtual_clock != 0;
    auto session = ravurevare::SessionAccess::open(options);
    if (given.open_plates == RAVUREVARE_OPEN_ALL) session->open();
    return session;
}
}  // namespace

extern "C" {

RAVUREVARE_API const char* RAVUREVARE_CALL ravurevare_version(void) { return RAVUREVARE_VERSION; }

RAVUREVARE_API int32_t RAVUREVARE_CALL ravurevare_last_error_number(void) {
    // Each of these three accessors reads one member of the error that capi::lastError keeps. The
    // two text accessors return pointers into its strings.
    return ravurevare::capi::lastError().number;
}
RAVUREVARE_API const char* RAVUREVARE_CALL ravurevare_last_error_source(void) {
    return ravurevare::capi::lastError().source.c_str();
}
RAVUREVARE_API const char* RAVUREVARE_CALL ravurevare_last_error_description(void) {
    return ravurevare::capi::lastError().description.c_str();
}

RAVUREVARE_API void RAVUREVARE_CALL ravurevare_session_options_init(ravurevare_session_options* options) {
    // A NULL pointer is ignored. Otherwise the defaults are zero for every member, with
    // struct_size set to this build's full size and open_plates set to RAVUREVARE_OPEN_ALL.
    if (options == nullptr) return;
    *options = ravurevare_session_options{};
    options->struct_size = sizeof(ravurevare_session_options);
    options->open_plates = RAVUREVARE_OPEN_ALL;
}

RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_open(const ravurevare_session_options* options,
                                                                 ravurevare_session* session) {
    return guarded([&] {
        // The session output is set to 0 before anything else can fail.
        requireArgument(session, "session");
        *session = 0;
        // Members beyond the caller's struct_size keep their defaults.
        ravurevare_session_options given;
        ravurevare_session_options_init(&given);
        if (options != nullptr) {
            // A struct_size under four bytes does not even cover the size member itself.
            if (options->struct_size < sizeof(std::uint32_t))
                throw Error(ErrorCategory::Argument, "struct_size is not set");
            // Copies only the caller's bytes over the defaults: a caller whose struct_size is 8
            // overrides just the first 8 bytes of the options.
            std::memcpy(&given, options, std::min<std::size_t>(options->struct_size, sizeof given));
        }
        *session = ravurevare::capi::registerSession(openSession(given));
    });
}

RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_open_simulated(int32_t plates, ravurevare_session* session) {
    // Rejected through guarded, so the error is recorded like any other; counts above 16 are
    // rejected later by openSession.
    if (plates < 1)
        return guarded([] { throw Error(ErrorCategory::Argument, "plates must be at least 1"); });
    ravurevare_session_options options;
    ravurevare_session_options_init(&options);
    options.simulated_plates = plates;
    return ravurevare_open(&options, session);
}

RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_close(ravurevare_session session) {
    // takeSession returns null for an unknown or already closed handle, and reset on null does
    // nothing, so such a close throws nothing.
    return guarded([&] {
        // Destroyed here, inside the guard: the plates' last commands run now.
        ravurevare::capi::takeSession(session).reset();
    });
}

RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_list_attached(ravurevare_session session,
                                                                          ravurevare_attached_plate* plates,
                                                                          int32_t capacity, int32_t* count) {
    return guarded([&] {
        requireArgument(count, "count");
        *count = 0;
        requireCapacity(plates, capacity, "plates");
        // count receives the total attached, even beyond capacity, so a caller can size its array
        // and ask again. With 3 attached and capacity 2, two entries are filled and count is 3.
        const auto attached = sessionOf(session).session->attached();
        for (std::size_t i = 0; i < attached.size() && i < static_cast<std::size_t>(capacity); ++i) {
            ravurevare_attached_plate& out = plates[i];
            out = ravurevare_attached_plate{};
            copyText(out.device_path, attached[i].path);
            out.vendor_id = attached[i].vendorId;
            out.product_id = attached[i].productId;
            out.version = attached[i].version;
        }
        *count = static_cast<int32_t>(attached.size());
    });
}

RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_open_plate(ravurevare_session session,
                                                                       const char* serial_or_path,
                                                                       ravurevare_plate* plate) {
    return guarded([&] {
        requireArgument(plate, "plate");
        *plate = 0;
        requireArgument(serial_or_path, "serial_or_path");
        ravurevare::Session& s = *sessionOf(session).session;
        const std::string key = serial_or_path;
        // A path opens that plate alone; a serial number is known only once the plates are open.
        const auto attached = s.attached();
        // The key counts as a path only when it equals an attached device's path exactly; any
        // other text is tried as a serial number.
        const bool isPath = std::any_of(attached.begin(), attached.end(), [&](const auto& a) { return a.path == key; });
        // The first brace list holds serial numbers and the second holds paths; the first plate
        // open returns is the one handed back.
        ravurevare::Plate* opened = isPath ? s.open({{}, {key}}).front() : s.open({{key}, {}}).front();
        *plate = handleOf(session, *opened);
    });
}

RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_plate_count(ravurevare_session session, int32_t* count) {
    return guarded([&] {
        requireArgument(count, "count");
        *count = static_cast<int32_t>(sessionOf(session).session->plates().size());
    });
}

RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_plate_at(ravurevare_session session, int32_t number,
                                                                     ravurevare_plate* plate) {
    return guarded([&] {
        requireArgument(plate, "plate");
        *plate = 0;
        *plate = handleOf(session, sessionOf(session).session->plate(number));
    });
}

RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_plate_by_serial(ravurevare_session session,
                                                                            const char* serial_number,
                                                                            ravurevare_plate* plate) {
    return guarded([&] {
        requireArgument(plate, "plate");
        *plate = 0;
        requireArgument(serial_number, "serial_number");
        *plate = handleOf(session, sessionOf(session).session->plateBySerial(serial_number));
    });
}

RAVUREVARE_API ravurevare_status RAVUREVARE_CALL ravurevare_poll_events(ravurevare_session session,
                                                                        ravurevare_plug_event* events,
                                                                        int32_t capacity, int32_t* count) {
    return guarded([&] {
        requireArgument(count, "count");
        *count = 0;
        requireCapacity(events, capacity, "events");
        ravurevare::capi::OpenSession& open = sessionOf(session);
        // Every event from poll is moved into the session's queue first, so nothing is lost when
        // capacity is small or zero.
        for (auto& event : open.session->poll()) open.events.push_back(std::move(event));
        const std::size_t n = std::min(open.events.size(), static_cast<std::size_t>(capacity));
        for (std::size_t i = 0; i < n; ++i) {
            const ravurevare::PlugEvent& event = open.events[i];
            ravurevare_plug_event& out = events[i];
            out = ravurevare_plug_event{};
            out.kind = event.kind == ravurevare::PlugEvent::Kind::Arrived ? RAVUREVARE_PLATE_ARRIVED
                                                                          : RAVUREVARE_PLATE_REMOVED;
            out.number = event.plate;
            copyText(out.serial_number, event.serialNumber);
            copyText(out.device_path, event.path);
        }
        // Only the events handed out are removed: with 5 queued and capacity 2, two are returned
        // and three wait for the next call.
        open.events.erase(open.events.begin(), open.events.begin() + static_cast<std::ptrdiff_t>(n));
        *count = static_cast<int32_t>(n);
    });
}

}  // extern "C"
