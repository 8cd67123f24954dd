#pragma once
// What a plate object needs from its surroundings: the system calls of its channel and the
// host thread's message loop for its timers and for letting messages run.

#include "platform/system_calls.h"
#include "services/message_loop.h"

namespace ravurevare {

struct PlateEnvironment {
    platform::SystemCalls& sys;
    services::MessageLoop& loop;
};

}  // namespace ravurevare
