#pragma once
// Handles of the C interface: numbers, never pointers, so that a handle whose session has been
// closed fails with a status instead of reaching freed memory. A session's number is never given
// out again; a plate's handle is its session's number and the plate's number in it.
//
// A session belongs to the thread that opened it. When that thread ends, its sessions are
// marked as left behind, and any thread may then close them.

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "ravurevare/ravurevare.h"
#include "ravurevare/session.hpp"

namespace ravurevare::capi {

struct OpenSession {
    ravurevare_session handle = 0;
    std::unique_ptr<Session> session;
    std::thread::id owner = std::this_thread::get_id();
    bool ownerEnded = false;  // guarded by the registry's lock
    // Plug events polled but not yet handed out.
    std::vector<PlugEvent> events;
};

// Registers the session as the calling thread's; returns its handle.
ravurevare_session registerSession(std::unique_ptr<Session> session);
// The session, for its own thread. Throws Error (State) for a stale handle or another thread.
OpenSession& sessionOf(ravurevare_session handle);
// Takes the session out of the registry, for its own thread or after its thread ended; null for
// a stale handle. Throws Error (State) while another thread owns it.
std::unique_ptr<OpenSession> takeSession(ravurevare_session handle);

ravurevare_plate plateHandle(ravurevare_session session, int number);
// The plate, for its session's thread. Throws Error (State) when its session is gone.
Plate& plateOf(ravurevare_plate handle);
// The plates a call names, all of `session`; none named: every plate of the session attached.
std::vector<Plate*> platesOf(OpenSession& session, const ravurevare_plate* plates, std::int32_t count);

}  // namespace ravurevare::capi
