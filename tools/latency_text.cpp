/*
 * Formats one plate's latency figures from Plate::latency() as a single line of key=value fields
 * after the plate's heading, each number written by std::to_string.
 */
#include "latency_text.h"

#include "plate_text.h"

namespace ravurevare::tool {

std::string latencyLine(const Plate& plate) {
    const Latency f = plate.latency();
    return "latency " + plateHeading(plate) + " reports=" + std::to_string(f.reports) +
           " p50_us=" + std::to_string(f.p50Micros) + " p99_us=" + std::to_string(f.p99Micros) +
           " max_us=" + std::to_string(f.maxMicros) + " passes=" + std::to_string(f.passes) +
           " most_per_pass=" + std::to_string(f.mostPerPass);
}

}  // namespace ravurevare::tool
