/*
 * Hands out handle numbers in series (0x100, 0x104, 0x108, …) up to the capacity, and reuses
 * released numbers in the order they came back, so the number released longest ago is taken first.
 */
#include "platform/linux/handle_numbers.h"

#include <algorithm>

namespace ravurevare::platform {

namespace {
constexpr Handle kFirst = 0x100;
constexpr Handle kStep = 4;
// The last number of a full series, 0x100 + (kMostNumbers − 1) × 4, must still fit 0x7FFF'FFFF;
// the product is computed in 64 bits so the check itself cannot wrap.
static_assert(kFirst + static_cast<std::int64_t>(HandleNumbers::kMostNumbers - 1) * kStep <= 0x7FFF'FFFF);
}  // namespace

HandleNumbers::HandleNumbers(std::size_t capacity) : capacity_(std::min(capacity, kMostNumbers)) {}

std::optional<Handle> HandleNumbers::take() {
    if (!released_.empty()) {
        const Handle number = released_.front();
        released_.pop_front();
        return number;
    }
    if (issued_ == capacity_) return std::nullopt;
    // The third fresh number, taken with issued_ at 2, is 0x100 + 2 × 4 = 0x108.
    return kFirst + static_cast<Handle>(issued_++) * kStep;
}

void HandleNumbers::release(Handle number) {
    // A number below 0x100, off the step of 4, or beyond the issued part of the series is ignored
    // and never enters the reuse queue.
    const bool issued = number >= kFirst && (number - kFirst) % kStep == 0 &&
                        static_cast<std::size_t>((number - kFirst) / kStep) < issued_;
    if (issued) released_.push_back(number);
}

}  // namespace ravurevare::platform
