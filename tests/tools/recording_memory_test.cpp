// Memory stays flat however long a recording runs: samples go to the file as they arrive, and
// neither the plates nor the tool keep them. Every allocation of this test program is counted,
// and the most memory in use during a 2 s recording is compared with that of a 20 s one, both on
// the virtual clock at 1000 Hz from two plates.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "tool_test_support.h"

namespace {

std::atomic<std::int64_t> liveBytes{0};
std::atomic<std::int64_t> peakBytes{0};

// Each block carries its size in front of it.
constexpr std::size_t kHeader = alignof(std::max_align_t);

}  // namespace

void* operator new(std::size_t size) {
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (!block) throw std::bad_alloc();
    *reinterpret_cast<std::size_t*>(block) = size;
    const std::int64_t now = liveBytes += static_cast<std::int64_t>(size);
    for (std::int64_t peak = peakBytes; now > peak && !peakBytes.compare_exchange_weak(peak, now);) {
    }
    return block + kHeader;
}

void operator delete(void* pointer) noexcept {
    if (!pointer) return;
    auto* block = static_cast<unsigned char*>(pointer) - kHeader;
    liveBytes -= static_cast<std::int64_t>(*reinterpret_cast<std::size_t*>(block));
    std::free(block);
}

// Every other form goes through the two above, so that each block is freed as it was allocated
// (the sanitizers replace the forms a program leaves alone).
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& nothrow) noexcept { return operator new(size, nothrow); }
void operator delete[](void* pointer) noexcept { operator delete(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { operator delete(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { operator delete(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { operator delete(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { operator delete(pointer); }

namespace ravurevare::tool {
namespace {

using namespace ::ravurevare::tool::testing;

// The most memory in use while the tool records for `seconds`, above what was in use before.
std::int64_t peakWhileRecording(int seconds) {
    const std::string output = tempPath("memory.csv");
    peakBytes = liveBytes.load();
    const std::int64_t before = liveBytes;
    const ToolRun r = run({"record", "--sim", "2", "--rate", "1000", "--duration", std::to_string(seconds),
                           "--zero-samples", "10", "--output", output});
    const std::int64_t peak = peakBytes - before;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_GE(readCsv(output).rows.size(), 2u * 1000u * static_cast<unsigned>(seconds));
    return peak;
}

TEST(RecordingMemoryTest, TenTimesLongerRecordingNeedsNoMoreMemory) {
    const std::int64_t shortRun = peakWhileRecording(2);
    const std::int64_t longRun = peakWhileRecording(20);
    // 40 000 samples of counts, volts and forces would be over a megabyte held twice.
    EXPECT_LT(longRun - shortRun, 16 * 1024) << "2 s: " << shortRun << " bytes, 20 s: " << longRun << " bytes";
}

}  // namespace
}  // namespace ravurevare::tool
