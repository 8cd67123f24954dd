/*
 * Picks round tick values for a plot axis and prints them. roundTicks chooses a step of 1, 2 or 5
 * times a power of ten that gives about five intervals, and tickLabel prints a tick with as many
 * decimals as that step needs.
 */
#include "axis_ticks.h"

#include <cmath>
#include <cstdio>

#include "text_output.h"

namespace ravurevare::tool {

namespace {
constexpr double kTicksWanted = 5;
}  // namespace

AxisTicks roundTicks(double least, double greatest) {
    if (!std::isfinite(least) || !std::isfinite(greatest) || !(greatest >= least)) return {};
    if (greatest == least) return {0, {least}};
    const double raw = (greatest - least) / kTicksWanted;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double residual = raw / magnitude;
    // For a span of 0 to 0.6: raw is 0.12, magnitude 0.1, residual 1.2 and step 0.2, giving ticks
    // 0, 0.2, 0.4 and 0.6.
    const double step = (residual <= 1 ? 1 : residual <= 2 ? 2 : residual <= 5 ? 5 : 10) * magnitude;
    AxisTicks ticks{step, {}};
    // A hair of tolerance: 0.6 / 0.1 is 5.999999999999999, and an axis up to 0.6 should have 0.6.
    const double slack = step * 1e-9;
    const auto first = static_cast<long long>(std::ceil((least - slack) / step));
    const auto last = static_cast<long long>(std::floor((greatest + slack) / step));
    for (long long k = first; k <= last; ++k) ticks.values.push_back(static_cast<double>(k) * step);
    return ticks;
}

std::string tickLabel(double value, double step) {
    if (!(step > 0)) return number(value);
    // A step of 0.2 gives 1 decimal, 0.05 gives 2 and 5 gives 0.
    const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
    char text[64];
    // Adding 0.0 turns -0.0 into 0.0. A small negative that rounds to zero still prints "-0",
    // which the return maps to "0".
    std::snprintf(text, sizeof text, "%.*f", decimals, value + 0.0);
    std::string label = text;
    if (label.find('.') != std::string::npos) {
        label.erase(label.find_last_not_of('0') + 1);
        if (label.back() == '.') label.pop_back();
    }
    return label == "-0" ? "0" : label;
}

}  // namespace ravurevare::tool
