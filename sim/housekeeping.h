#pragma once
// The plate's housekeeping: analog power, how long it has been powered, how often it was
// switched on, and its temperature, which rises slowly while the bridge is powered and falls
// back to ambient while it is not.

#include <cstdint>

#include "sim/plate_firmware.h"

namespace ravurevare::sim {

class Housekeeping {
public:
    explicit Housekeeping(double ambientCelsius);

    // Brings powered time and temperature up to `now`; runs before every change at `now`.
    void advanceTo(Micros now);

    // Each switch from off to on counts one use.
    void setPower(bool on);
    bool powered() const { return powered_; }

    // The minimum and maximum temperature start again from the present one.
    void resetExtremes();

    // Status bytes 2 to 15: actual, maximum and minimum temperature (raw, celsius * 32752 / 128),
    // powered time in whole 30-second units, number of uses.
    void putStatus(Report& reply) const;

    static constexpr double kWarmingPerSecond = 1.0 / 300.0;  // celsius
    static constexpr double kMaxWarming = 2.0;
    static constexpr Micros kTimeOnUnit = 30'000'000;

private:
    double celsius() const { return ambient_ + warming_; }

    double ambient_;
    double warming_ = 0.0;
    double minCelsius_;
    double maxCelsius_;
    bool powered_ = false;
    Micros poweredTime_ = 0;
    Micros lastUpdate_ = 0;
    std::uint32_t uses_ = 0;
};

}  // namespace ravurevare::sim
