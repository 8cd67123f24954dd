#pragma once
// How many elements an automation array may have. Its elements reach hosts in one block that a
// 32-bit host must be able to address, so the block stays below 2 GiB; a larger array fails
// with "Out of memory", as automation's own ReDim does, before anything is allocated. Bounds
// arithmetic is done in 64 bits, where no 32-bit bound can overflow it.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "common/component_error.h"

namespace ravurevare::array_extent {

inline constexpr std::int64_t kMaxBytes = std::numeric_limits<std::int32_t>::max();

// Elements from lower to upper; 0 or less when upper < lower.
constexpr std::int64_t countOf(std::int32_t lower, std::int32_t upper) {
    return std::int64_t{upper} - lower + 1;
}

// Whether an array of `rows` x `columns` elements of T can be held (rows and columns counted
// from 0 for an empty dimension).
template <typename T>
constexpr bool canHold(std::int64_t rows, std::int64_t columns = 1) {
    constexpr std::int64_t most = kMaxBytes / static_cast<std::int64_t>(sizeof(T));
    // Each factor at most 2^31, so the product cannot overflow 64 bits.
    return rows >= 0 && columns >= 0 && rows <= most && columns <= most && rows * columns <= most;
}

// The element count of an array of `rows` x `columns`; "Out of memory" when it cannot be held.
template <typename T>
std::size_t checkedCount(std::int64_t rows, std::int64_t columns = 1) {
    if (!canHold<T>(rows, columns)) throw errors::outOfMemory();
    return static_cast<std::size_t>(rows * columns);
}

// Makes `items` hold `count` value-initialised elements. Storage that is big enough is reused;
// otherwise new storage is had first, so that a failed allocation leaves `items` as it was.
template <typename T>
void refill(std::vector<T>& items, std::size_t count) {
    if (count <= items.capacity()) {
        items.assign(count, T{});
        return;
    }
    std::vector<T> fresh(count, T{});
    items.swap(fresh);
}

}  // namespace ravurevare::array_extent
