#pragma once
// Two-dimensional array with a lower and upper bound per dimension, laid out as an automation
// safe array: the first index varies fastest. The calibration matrix and the acquisition run
// buffers (channel first, sample second) use it, so the component can hand them to automation
// hosts without reordering. An array that cannot be dimensioned as asked keeps its bounds and
// contents.

#include <cstdint>
#include <span>
#include <vector>

#include "common/array_extent.h"
#include "common/component_error.h"

namespace ravurevare {

template <typename T>
class BoundedArray2D {
public:
    BoundedArray2D() = default;
    BoundedArray2D(std::int32_t lower1, std::int32_t upper1, std::int32_t lower2, std::int32_t upper2) {
        redim(lower1, upper1, lower2, upper2);
    }

    bool isDimensioned() const noexcept { return dimensioned_; }
    std::int32_t lbound(int dimension) const { return bounds(dimension).lower; }
    std::int32_t ubound(int dimension) const { return bounds(dimension).upper; }
    std::int32_t count(int dimension) const {
        const Range& r = bounds(dimension);
        return static_cast<std::int32_t>(array_extent::countOf(r.lower, r.upper));
    }

    // Discards the contents; all elements value-initialised.
    void redim(std::int32_t lower1, std::int32_t upper1, std::int32_t lower2, std::int32_t upper2) {
        if (upper1 < lower1 || upper2 < lower2) throw errors::subscriptOutOfRange();
        array_extent::refill(items_, array_extent::checkedCount<T>(array_extent::countOf(lower1, upper1),
                                                                   array_extent::countOf(lower2, upper2)));
        first_ = {lower1, upper1};
        second_ = {lower2, upper2};
        dimensioned_ = true;
    }

    // Changes the upper bound of the second (last) dimension keeping the contents, as an
    // automation array can; new elements are value-initialised.
    void redimPreserveLast(std::int32_t upper2) {
        if (!dimensioned_ || upper2 < second_.lower) throw errors::subscriptOutOfRange();
        items_.resize(array_extent::checkedCount<T>(count(1), array_extent::countOf(second_.lower, upper2)), T{});
        second_.upper = upper2;
    }

    bool contains(std::int32_t i, std::int32_t j) const noexcept {
        return dimensioned_ && i >= first_.lower && i <= first_.upper && j >= second_.lower &&
               j <= second_.upper;
    }

    T& at(std::int32_t i, std::int32_t j) { return items_[offsetOf(i, j)]; }
    const T& at(std::int32_t i, std::int32_t j) const { return items_[offsetOf(i, j)]; }
    T& operator()(std::int32_t i, std::int32_t j) { return at(i, j); }
    const T& operator()(std::int32_t i, std::int32_t j) const { return at(i, j); }

    // The elements of second index j, one per first index, contiguous: one bounds check for
    // all of them, where a caller writes a whole column at a time.
    std::span<T> column(std::int32_t j) {
        return std::span<T>(items_).subspan(offsetOf(first_.lower, j), static_cast<std::size_t>(count(1)));
    }

    // Elements in memory order (first index fastest).
    std::span<T> elements() noexcept { return items_; }
    std::span<const T> elements() const noexcept { return items_; }

    friend bool operator==(const BoundedArray2D&, const BoundedArray2D&) = default;

private:
    struct Range {
        std::int32_t lower = 0;
        std::int32_t upper = -1;
        friend bool operator==(const Range&, const Range&) = default;
    };
    const Range& bounds(int dimension) const {
        if (!dimensioned_ || (dimension != 1 && dimension != 2)) throw errors::subscriptOutOfRange();
        return dimension == 1 ? first_ : second_;
    }
    std::size_t offsetOf(std::int32_t i, std::int32_t j) const {
        if (!contains(i, j)) throw errors::subscriptOutOfRange();
        return static_cast<std::size_t>(std::int64_t{i} - first_.lower) +
               static_cast<std::size_t>(std::int64_t{j} - second_.lower) * static_cast<std::size_t>(count(1));
    }

    bool dimensioned_ = false;
    Range first_;
    Range second_;
    std::vector<T> items_;
};

}  // namespace ravurevare
