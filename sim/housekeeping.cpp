/*
 * Tracks the plate's temperature, powered time and use count by integrating between calls.
 * advanceTo has to run before each power change so that the elapsed stretch is charged to the
 * state it was spent in. putStatus then packs the results into a status reply.
 */
#include "sim/housekeeping.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "sim/le_bytes.h"

namespace ravurevare::sim {
namespace {

std::uint16_t rawTemperature(double celsius) {
    // One degree is 255.875 raw, so 25 degrees gives 6396.875, rounded to 6397; values beyond
    // int16 saturate.
    const double raw = std::round(celsius * 32752.0 / 128.0);
    const double clamped = std::clamp(raw, double{std::numeric_limits<std::int16_t>::min()},
                                      double{std::numeric_limits<std::int16_t>::max()});
    return static_cast<std::uint16_t>(static_cast<std::int16_t>(clamped));
}

}  // namespace

Housekeeping::Housekeeping(double ambientCelsius)
    : ambient_(ambientCelsius), minCelsius_(ambientCelsius), maxCelsius_(ambientCelsius) {}

void Housekeeping::advanceTo(Micros now) {
    const Micros elapsed = now - lastUpdate_;
    lastUpdate_ = now;
    // Warming and cooling share one rate: 60 s powered adds 0.2 degrees, capped at 2.
    const double change = static_cast<double>(elapsed) * 1e-6 * kWarmingPerSecond;
    if (powered_) {
        poweredTime_ += elapsed;
        warming_ = std::min(warming_ + change, kMaxWarming);
    } else {
        warming_ = std::max(warming_ - change, 0.0);
    }
    // Between two changes the temperature only rises or only falls, so its extremes are at the
    // ends of the interval.
    minCelsius_ = std::min(minCelsius_, celsius());
    maxCelsius_ = std::max(maxCelsius_, celsius());
}

void Housekeeping::setPower(bool on) {
    if (on && !powered_) ++uses_;
    powered_ = on;
}

void Housekeeping::resetExtremes() { minCelsius_ = maxCelsius_ = celsius(); }

void Housekeeping::putStatus(Report& reply) const {
    le::put(&reply[2], rawTemperature(celsius()));
    le::put(&reply[4], rawTemperature(maxCelsius_));
    le::put(&reply[6], rawTemperature(minCelsius_));
    // Only whole units count: 59 s powered reports 1.
    le::put(&reply[8], static_cast<std::uint32_t>(poweredTime_ / kTimeOnUnit));
    le::put(&reply[12], uses_);
}

}  // namespace ravurevare::sim
