#pragma once
// Fields of a 17-byte report: a run of bytes taken out as an array of its own, for the value
// packing to read, and a packed value put back in at its place.

#include <algorithm>
#include <cstdint>

#include "common/bounded_array.h"

namespace ravurevare::report_fields {

// Bytes first .. first + count - 1 of the report.
inline ByteArray fieldOf(const ByteArray& report, std::int32_t first, std::int32_t count) {
    const auto offset = static_cast<std::size_t>(first - report.lbound());
    return ByteArray::fromSpan(report.elements().subspan(offset, static_cast<std::size_t>(count)));
}

// The first `count` bytes of the field (all of it by default) into the report from `first` on;
// the rest of the report is left as it is.
inline void putField(ByteArray& report, std::int32_t first, const ByteArray& field, std::int32_t count = -1) {
    const std::int32_t n = count < 0 ? field.count() : std::min(count, field.count());
    for (std::int32_t i = 0; i < n; ++i) report[first + i] = field.elements()[static_cast<std::size_t>(i)];
}

}  // namespace ravurevare::report_fields
