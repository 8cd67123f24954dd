#pragma once
// One-dimensional array that keeps its lower bound, like an automation array. An array that was
// never dimensioned has no bounds: asking for them fails with "Subscript out of range", as it
// does in automation hosts. Indexing is by absolute index (lower bound .. upper bound).

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "common/array_extent.h"
#include "common/component_error.h"

namespace ravurevare {

template <typename T>
class BoundedArray {
public:
    BoundedArray() = default;

    // Elements lower .. upper, all value-initialised. upper < lower fails as in automation
    // (an array cannot be dimensioned with no elements).
    BoundedArray(std::int32_t lower, std::int32_t upper) { redim(lower, upper); }

    // Elements from 0 on, taken from the list.
    BoundedArray(std::initializer_list<T> values) : lower_(0), items_(values) {
        if (items_.empty()) lower_.reset();
    }

    static BoundedArray fromSpan(std::span<const T> values, std::int32_t lower = 0) {
        BoundedArray a;
        if (!values.empty()) {
            const std::int64_t count = static_cast<std::int64_t>(values.size());
            if (std::int64_t{lower} + count - 1 > std::numeric_limits<std::int32_t>::max())
                throw errors::subscriptOutOfRange();
            array_extent::checkedCount<T>(count);
            a.lower_ = lower;
            a.items_.assign(values.begin(), values.end());
        }
        return a;
    }

    bool isDimensioned() const noexcept { return lower_.has_value(); }

    std::int32_t lbound() const {
        if (!lower_) throw errors::subscriptOutOfRange();
        return *lower_;
    }
    std::int32_t ubound() const {
        return static_cast<std::int32_t>(std::int64_t{lbound()} + static_cast<std::int64_t>(items_.size()) - 1);
    }

    // Number of elements; 0 for an array without bounds.
    std::int32_t count() const noexcept { return static_cast<std::int32_t>(items_.size()); }

    // Discards the contents and dimensions the array afresh, all elements value-initialised.
    void redim(std::int32_t lower, std::int32_t upper) {
        if (upper < lower) throw errors::subscriptOutOfRange();
        array_extent::refill(items_, array_extent::checkedCount<T>(array_extent::countOf(lower, upper)));
        lower_ = lower;
    }

    // Changes the upper bound, keeping the lower bound and the contents; new elements are
    // value-initialised.
    void redimPreserve(std::int32_t upper) {
        const std::int32_t lower = lbound();
        if (upper < lower) throw errors::subscriptOutOfRange();
        items_.resize(array_extent::checkedCount<T>(array_extent::countOf(lower, upper)), T{});
    }

    // Drops the bounds and the elements.
    void erase() noexcept {
        lower_.reset();
        items_.clear();
    }

    T& at(std::int32_t index) { return items_[offsetOf(index)]; }
    const T& at(std::int32_t index) const { return items_[offsetOf(index)]; }
    T& operator[](std::int32_t index) { return at(index); }
    const T& operator[](std::int32_t index) const { return at(index); }

    bool contains(std::int32_t index) const noexcept {
        return lower_ && index >= *lower_ &&
               std::int64_t{index} - *lower_ < static_cast<std::int64_t>(items_.size());
    }

    // The elements in index order; empty for an array without bounds.
    T* data() noexcept { return items_.data(); }
    const T* data() const noexcept { return items_.data(); }
    std::span<T> elements() noexcept { return items_; }
    std::span<const T> elements() const noexcept { return items_; }

    friend bool operator==(const BoundedArray&, const BoundedArray&) = default;

private:
    std::size_t offsetOf(std::int32_t index) const {
        if (!contains(index)) throw errors::subscriptOutOfRange();
        return static_cast<std::size_t>(std::int64_t{index} - *lower_);
    }

    std::optional<std::int32_t> lower_;
    std::vector<T> items_;
};

using ByteArray = BoundedArray<std::uint8_t>;

}  // namespace ravurevare
