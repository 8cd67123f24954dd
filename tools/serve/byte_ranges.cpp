/*
 * Checks each parsed range against the file size; an empty list passes.
 */
#include "byte_ranges.h"

#include <algorithm>

namespace ravurevare::tool::serve {

bool rangesSatisfiable(const std::vector<std::pair<ssize_t, ssize_t>>& ranges, std::size_t size) {
    return std::all_of(ranges.begin(), ranges.end(), [size](const auto& range) {
        // Example with 100 bytes: (90,-1) and (-1,10) pass, while (100,-1) and (10,5) fail.
        const auto [first, last] = range;
        // "-N": the last N bytes.
        if (first < 0) return last > 0 && size > 0;
        return static_cast<std::size_t>(first) < size && (last < 0 || last >= first);
    });
}

}  // namespace ravurevare::tool::serve
