#pragma once
// The deep input queue of one open hidraw node: reports in the Windows layout (report ID first),
// at most `depth` of them. A full queue drops its oldest report to take a new one and counts the
// drop, so a host that falls behind sees a gap in the plate's frame sequence, never silence.
// Its storage is allocated when the depth is set; pushing and popping allocate nothing. Each
// report is stamped with its arrival (steady clock, microseconds) for the latency figures.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ravurevare::platform {

class InputQueue {
public:
    // A full-speed HID report carries at most 64 bytes, plus the report ID in front.
    static constexpr std::size_t kLargestReport = 65;

    explicit InputQueue(std::uint32_t depth);

    std::uint32_t depth() const { return static_cast<std::uint32_t>(slots_.size()); }
    // Keeps the newest reports that fit.
    void setDepth(std::uint32_t depth);

    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }
    std::uint64_t dropped() const { return dropped_; }

    // Longer reports are cut to kLargestReport bytes. A report padded to its expected length
    // keeps the number of bytes that really came (`received`, at most `size`).
    void push(const std::uint8_t* report, std::size_t size, std::size_t received);
    void push(const std::uint8_t* report, std::size_t size) { push(report, size, size); }
    // Copies the oldest report into `buffer` (cut to `size`) and removes it; returns the bytes
    // of it that came from the device (padding not counted) and, when asked, the report's
    // arrival stamp. The queue must not be empty.
    std::size_t pop(std::uint8_t* buffer, std::size_t size, std::int64_t* arrivalMicros = nullptr);

private:
    struct Slot {
        std::uint8_t bytes[kLargestReport];
        std::uint8_t size;
        std::uint8_t received;
        std::int64_t arrivalMicros;
    };
    void dropOldest();

    std::vector<Slot> slots_;
    std::size_t head_ = 0;  // the oldest report
    std::size_t count_ = 0;
    std::uint64_t dropped_ = 0;
};

}  // namespace ravurevare::platform
