#pragma once
// What a plate object needs from its surroundings: the system calls of its channel, the host
// thread's message loop for its timers and for letting messages run, and the thread's
// acquisition loop that serves every plate waiting for data frames.

#include <memory>

#include "common/service_record_keys.h"
#include "platform/system_calls.h"
#include "services/message_loop.h"

namespace ravurevare {

class AcquisitionLoop;
class TurnTakingSystemCalls;

struct PlateEnvironment {
    platform::SystemCalls& sys;
    services::MessageLoop& loop;
    AcquisitionLoop& acquisitions;
    // Without keys the service-date lets change nothing.
    std::shared_ptr<const ServiceRecordKeys> serviceRecordKeys{};
    // When set, `sys` is this decorator of the host's seam, at which plates opened together
    // take turns (the plates of a collection); each plate made on it keeps it alive.
    std::shared_ptr<TurnTakingSystemCalls> together{};
};

}  // namespace ravurevare
