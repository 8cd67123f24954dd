/*
 * Counts microseconds on the steady clock from the moment the clock was built, and sleeps until
 * such a count is reached; a deadline already past returns at once.
 */
#include "services/clock.h"

#include <thread>

namespace ravurevare::services {

Micros RealClock::now() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 start_)
        .count();
}

void RealClock::sleepUntil(Micros deadline) {
    std::this_thread::sleep_until(start_ + std::chrono::microseconds(deadline));
}

}  // namespace ravurevare::services
