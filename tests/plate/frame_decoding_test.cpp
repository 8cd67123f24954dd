// The data frame decoder on its own, at the edges of its fields: 24-bit counts sign-extended
// and cut to the resolution, the clip flag one resolution step from either end, the channels a
// frame announces, and the 8-bit sequence number across its wrap.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "common/frame_decoding.h"

namespace ravurevare::protocol {
namespace {

// A data frame whose channels carry these raw 24-bit values, low byte first.
Report frameOf(std::array<std::uint32_t, 3> raw, std::uint8_t announced, std::uint8_t sequence) {
    Report frame{};
    frame[1] = reply::kDataFrame;
    frame[frame::kChannelCountByte] = announced;
    for (std::size_t k = 0; k < raw.size(); ++k)
        for (std::size_t b = 0; b < 3; ++b)
            frame[frame::kFirstSampleByte + 3 * k + b] = static_cast<std::uint8_t>(raw[k] >> (8 * b));
    frame[frame::kSequenceByte] = sequence;
    return frame;
}

TEST(FrameDecodingTest, DecodesSignExtendedMaskedCountsClipFlagsAndSequence) {
    struct Case {
        const char* name;
        std::int32_t bits;
        std::array<std::uint32_t, 3> raw;
        std::uint8_t announced;
        std::uint8_t sequence;
        std::array<std::int32_t, 3> counts;
        std::array<bool, 3> clipped;
        int channels;
    };
    const Case cases[] = {
        {"sign extension at 24 bits", 24, {0xFFFFFF, 0x800000, 0x7FFFFF}, 3, 7,
         {-1, -8388608, 8388607}, {false, true, true}, 3},
        {"one step inside either end is clipped, two are not", 24, {0x800001, 0x800002, 0x7FFFFD}, 3, 0,
         {-8388607, -8388606, 8388605}, {true, false, false}, 3},
        {"20 bits cut the low nibble, also of negative counts", 20, {0xFFFFFF, 0x00000F, 0x80001F}, 3, 1,
         {-16, 0, -8388592}, {false, false, true}, 3},
        {"16 bits and coarser clip within 256 counts", 12, {0x7FFFFF, 0x800FFF, 0x000FFF}, 3, 2,
         {8384512, -8388608, 0}, {false, true, false}, 3},
        {"channels not announced read 0 and never clip", 24, {0x7FFFFF, 0x800000, 0x7FFFFF}, 1, 3,
         {8388607, 0, 0}, {true, false, false}, 1},
        {"no channel announced", 24, {0x7FFFFF, 0x7FFFFF, 0x7FFFFF}, 0, 4, {0, 0, 0}, {false, false, false}, 0},
        {"more than three announced: three", 24, {1, 2, 3}, 200, 5, {1, 2, 3}, {false, false, false}, 3},
        {"sequence 255 stays unsigned", 24, {0, 0, 0}, 3, 255, {0, 0, 0}, {false, false, false}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Report frame = frameOf(c.raw, c.announced, c.sequence);
        const DecodedFrame decoded = decodeFrame(frame, resolutionMasks(c.bits));
        EXPECT_EQ(decoded.counts, c.counts);
        EXPECT_EQ(decoded.clipped, c.clipped);
        EXPECT_EQ(decoded.channels, c.channels);
        EXPECT_EQ(decoded.sequence, c.sequence);
    }
}

TEST(FrameDecodingTest, SequenceBreaksOnAnyGapButNotAtTheWrapToZero) {
    struct Case {
        std::int32_t expecting;  // one more than the previous number
        std::uint8_t sequence;
        bool breaks;
    };
    const Case cases[] = {
        {6, 6, false},   {6, 7, true},     {6, 5, true},  // next, one lost, one repeated
        {255, 255, false}, {256, 0, false},  // across the wrap: 255 then 0
        {256, 1, true},  {1, 1, false},    {1, 2, true},  // after the wrap, 0 then 1
        {40, 0, false},                                   // 0 always fits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.expecting) + " then " + std::to_string(c.sequence));
        EXPECT_EQ(breaksSequence(c.expecting, c.sequence), c.breaks);
    }
}

}  // namespace
}  // namespace ravurevare::protocol
