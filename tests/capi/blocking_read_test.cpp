// The blocking read on the real clock, as a data-acquisition host uses it: the caller sleeps
// between reads (real time, nothing of the component runs meanwhile) and the frames wait in the
// input queue. Within the queue's depth no frame is lost; beyond it the loss shows as a gap.
// Simulated plates keep the driver's queue rule: 512 reports, the newest stay.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "ravurevare/ravurevare.h"

namespace {

constexpr int kPlates = 2;
// A read waits for 400 frames: the 300 that queued up during the caller's sleep and 100 more,
// so the caller keeps up with the plates and the queue never holds more than about 300.
constexpr int kPerRead = 400;
constexpr int kReadTimeoutMs = 5000;  // bounds each read: a lost plate fails the test, never hangs it

struct Frames {
    std::vector<int32_t> sequence = std::vector<int32_t>(kPlates * kPerRead);
    std::vector<int32_t> flags = std::vector<int32_t>(kPlates * kPerRead);
};

class BlockingRead : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(ravurevare_open_simulated(kPlates, &session_), RAVUREVARE_OK) << ravurevare_last_error_description();
        for (int p = 1; p <= kPlates; ++p) {
            ravurevare_plate* plate = nullptr;
            ASSERT_EQ(ravurevare_plate_at(session_, p, &plate), RAVUREVARE_OK);
            ASSERT_EQ(ravurevare_plate_set_rate(plate, 1000.0), RAVUREVARE_OK);
        }
        ASSERT_EQ(ravurevare_start(session_), RAVUREVARE_OK) << ravurevare_last_error_description();
    }
    void TearDown() override { ravurevare_close(session_); }

    // Reads kPerRead samples of every plate and counts the frame numbers that do not follow the
    // previous frame's, in this read or the previous one; returns how many rows carry the gap
    // flag.
    int readAndFollow(Frames& f) {
        int32_t n = 0;
        EXPECT_EQ(ravurevare_read(session_, kPerRead, kReadTimeoutMs, nullptr, nullptr, nullptr, f.sequence.data(),
                                  f.flags.data(), &n),
                  RAVUREVARE_OK)
            << ravurevare_last_error_description();
        EXPECT_EQ(n, kPerRead);
        int gaps = 0;
        for (int p = 0; p < kPlates; ++p)
            for (int s = 0; s < n; ++s) {
                const auto row = static_cast<std::size_t>(p * kPerRead + s);
                if (f.flags[row] & RAVUREVARE_SAMPLE_GAP) {
                    ++gaps;
                    ++gapsOf_[p];
                }
                const int32_t expected = s == 0 ? (last_[p] + 1) % 256 : (f.sequence[row - 1] + 1) % 256;
                if (last_[p] >= 0 || s > 0) {
                    if (f.sequence[row] != expected) ++breaks_;
                }
            }
        for (int p = 0; p < kPlates; ++p) last_[p] = f.sequence[static_cast<std::size_t>(p * kPerRead + n - 1)];
        return gaps;
    }

    ravurevare_session* session_ = nullptr;
    int last_[kPlates] = {-1, -1};
    int breaks_ = 0;  // frame numbers that do not follow, flagged or not
    int gapsOf_[kPlates] = {0, 0};
};

TEST_F(BlockingRead, LosesNoFrameWhileTheCallerSleepsWithinTheQueuesDepth) {
    Frames f;
    for (int read = 0; read < 5; ++read) {
        EXPECT_EQ(readAndFollow(f), 0) << "read " << read;
        // 300 frames arrive meanwhile at 1000 Hz: fewer than the 512 the queue holds.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    EXPECT_EQ(breaks_, 0);
}

TEST_F(BlockingRead, ShowsTheFramesLostBeyondTheQueuesDepthAsAGap) {
    Frames f;
    EXPECT_EQ(readAndFollow(f), 0);
    // 1000 frames, about twice what the queue holds: the oldest are dropped. The reads that
    // follow catch up.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    int gaps = 0;
    for (int read = 0; read < 3; ++read) gaps += readAndFollow(f);
    // A full queue goes on dropping its oldest report while the reads catch up with it, so a
    // plate may show a second, short gap right after the first.
    for (int p = 0; p < kPlates; ++p) EXPECT_GE(gapsOf_[p], 1) << "plate " << p + 1;
    EXPECT_EQ(breaks_, gaps) << "every break in the frame numbers is flagged, and only those";
}

}  // namespace
