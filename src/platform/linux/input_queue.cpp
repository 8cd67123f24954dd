/*
 * Keeps a node's reports in a fixed ring of slots: head_ marks the oldest and count_ how many
 * follow it, with positions wrapping modulo the slot count. push writes behind the newest and
 * first drops the oldest when the ring is full, pop takes from the head, and setDepth rebuilds the
 * ring with the oldest report at slot 0.
 */
#include "platform/linux/input_queue.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace ravurevare::platform {

// A depth of 0 still gets one slot, so the modulo arithmetic never divides by zero.
InputQueue::InputQueue(std::uint32_t depth) : slots_(std::max<std::uint32_t>(depth, 1)) {}

void InputQueue::setDepth(std::uint32_t depth) {
    std::vector<Slot> slots(std::max<std::uint32_t>(depth, 1));
    while (count_ > slots.size()) dropOldest();
    for (std::size_t i = 0; i < count_; ++i) slots[i] = slots_[(head_ + i) % slots_.size()];
    slots_ = std::move(slots);
    head_ = 0;
}

void InputQueue::push(const std::uint8_t* report, std::size_t size, std::size_t received) {
    if (count_ == slots_.size()) dropOldest();
    Slot& slot = slots_[(head_ + count_) % slots_.size()];
    // Both lengths are capped at 65, so each fits the slot's one-byte fields.
    slot.size = static_cast<std::uint8_t>(std::min(size, kLargestReport));
    slot.received = static_cast<std::uint8_t>(std::min<std::size_t>(received, slot.size));
    std::memcpy(slot.bytes, report, slot.size);
    slot.arrivalMicros = std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count();
    ++count_;
}

void InputQueue::dropOldest() {
    head_ = (head_ + 1) % slots_.size();
    --count_;
    ++dropped_;
}

std::size_t InputQueue::pop(std::uint8_t* buffer, std::size_t size, std::int64_t* arrivalMicros) {
    const Slot& slot = slots_[head_];
    const std::size_t copied = std::min<std::size_t>(size, slot.size);
    std::memcpy(buffer, slot.bytes, copied);
    if (arrivalMicros) *arrivalMicros = slot.arrivalMicros;
    head_ = (head_ + 1) % slots_.size();
    --count_;
    return std::min<std::size_t>(copied, slot.received);
}

}  // namespace ravurevare::platform
