/*
 * Maps the C API's integer handles to open sessions and their plates. One process-wide registry,
 * behind a single mutex, owns every open session keyed by a handle counted up from 1. A plate
 * handle puts the session handle in its upper bits and the plate number in its low 16 bits. Each
 * session is tied to the thread recorded as its owner in OpenSession. When that thread ends, its
 * thread_local list marks its sessions ownerEnded, and only then may another thread take one for
 * closing.
 */
#include "capi/handles.h"

#include <map>
#include <mutex>

namespace ravurevare::capi {

namespace {
constexpr int kPlateBits = 16;
// The low 16 bits hold the plate number, so plate numbers run from 1 to 65535.
constexpr std::uint64_t kPlateMask = (std::uint64_t{1} << kPlateBits) - 1;
// 2^48 - 1, the largest session handle that still fits once it is shifted left by kPlateBits.
constexpr std::uint64_t kLastSession = (std::uint64_t{1} << (64 - kPlateBits)) - 1;

struct Registry {
    std::mutex lock;
    std::map<ravurevare_session, std::unique_ptr<OpenSession>> sessions;
    // The last handle given out. Handles start at 1 and are never reused, so 0 never names a
    // session.
    ravurevare_session last = 0;
};

Registry& registry() {
    // Never destroyed: threads that end after the library's static destructors still look here.
    static Registry* const instance = new Registry;
    return *instance;
}

// The sessions a thread opened; when the thread ends, they are left behind for others to close.
class ThreadSessions {
public:
    ~ThreadSessions() {
        // Sessions this thread already closed are no longer in the map, so find skips them.
        Registry& r = registry();
        const std::lock_guard<std::mutex> guard(r.lock);
        for (const ravurevare_session handle : handles_)
            if (const auto it = r.sessions.find(handle); it != r.sessions.end()) it->second->ownerEnded = true;
    }
    void add(ravurevare_session handle) { handles_.push_back(handle); }

private:
    std::vector<ravurevare_session> handles_;
};

// One per thread, destroyed when that thread exits, which triggers the marking above.
thread_local ThreadSessions threadSessions;

Error staleSession() { return Error(ErrorCategory::State, "the session is closed (or the handle was never given out)"); }
}  // namespace

ravurevare_session registerSession(std::unique_ptr<Session> session) {
    Registry& r = registry();
    const std::lock_guard<std::mutex> guard(r.lock);
    // Once 2^48 - 1 handles have been given out, registration fails even if sessions were closed.
    if (r.last == kLastSession) throw Error(ErrorCategory::Internal, "no session handles left");
    auto open = std::make_unique<OpenSession>();
    open->handle = ++r.last;
    open->session = std::move(session);
    threadSessions.add(open->handle);
    // Returns the map key, which is the handle just assigned.
    return r.sessions.emplace(open->handle, std::move(open)).first->first;
}

OpenSession& sessionOf(ravurevare_session handle) {
    Registry& r = registry();
    const std::lock_guard<std::mutex> guard(r.lock);
    const auto it = r.sessions.find(handle);
    if (it == r.sessions.end()) throw staleSession();
    if (it->second->owner != std::this_thread::get_id())
        throw Error(ErrorCategory::State, "a session may be used only by the thread that opened it");
    return *it->second;
}

std::unique_ptr<OpenSession> takeSession(ravurevare_session handle) {
    Registry& r = registry();
    const std::lock_guard<std::mutex> guard(r.lock);
    const auto it = r.sessions.find(handle);
    if (it == r.sessions.end()) return nullptr;
    // The owning thread may always close its session; any other thread may close it only once the
    // owner has ended.
    if (it->second->owner != std::this_thread::get_id() && !it->second->ownerEnded)
        throw Error(ErrorCategory::State, "a session may be closed only by its thread while that thread runs");
    std::unique_ptr<OpenSession> taken = std::move(it->second);
    r.sessions.erase(it);
    return taken;
}

ravurevare_plate plateHandle(ravurevare_session session, int number) {
    if (number < 1 || static_cast<std::uint64_t>(number) > kPlateMask)
        throw Error(ErrorCategory::Internal, "no plate handles left in this session");
    // Session 3, plate 2 gives (3 << 16) | 2 = 196610.
    return (session << kPlateBits) | static_cast<std::uint64_t>(number);
}

Plate& plateOf(ravurevare_plate handle) {
    OpenSession& open = sessionOf(handle >> kPlateBits);
    const auto number = static_cast<int>(handle & kPlateMask);
    // A number outside 1 to plates().size() is treated like a stale session handle.
    if (number < 1 || number > static_cast<int>(open.session->plates().size())) throw staleSession();
    return open.session->plate(number);
}

std::vector<Plate*> platesOf(OpenSession& session, const ravurevare_plate* plates, std::int32_t count) {
    if (count < 0) throw Error(ErrorCategory::Argument, "plate_count must not be negative");
    std::vector<Plate*> chosen;
    // A count of 0 selects every present plate and ignores plates, which may then be NULL.
    if (count == 0) {
        for (Plate* plate : session.session->plates())
            if (plate->present()) chosen.push_back(plate);
        return chosen;
    }
    if (plates == nullptr) throw Error(ErrorCategory::Argument, "plates is NULL");
    for (std::int32_t i = 0; i < count; ++i) {
        // The handle's session bits must match this session; a plate handle from session 4 passed
        // with session 3 is rejected.
        if (plates[i] >> kPlateBits != session.handle) throw Error(ErrorCategory::Argument, "a plate of another session");
        chosen.push_back(&plateOf(plates[i]));
    }
    return chosen;
}

}  // namespace ravurevare::capi
