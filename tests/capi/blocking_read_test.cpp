// The blocking read on the real clock, as a data-acquisition host uses it: the caller sleeps
// between reads (real time, nothing of the component runs meanwhile) and the frames wait in the
// input queue. Within the queue's depth no frame is lost; beyond it each sample after a loss
// says how many frames it lost. Simulated plates keep the driver's queue rule: 512 reports, the
// newest stay.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "ravurevare/ravurevare.h"

namespace {

constexpr int kPlates = 2;
// A read waits for 800 samples (400 a plate): the 300 a plate that queued up during the
// caller's sleep and 100 more, so the caller keeps up with the plates.
constexpr int kPerRead = 800;
constexpr int kReadTimeoutMs = 5000;  // bounds each read: a lost plate fails the test, never hangs it

class BlockingRead : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(ravurevare_open_simulated(kPlates, &session_), RAVUREVARE_OK) << ravurevare_last_error_description();
        for (int p = 1; p <= kPlates; ++p) {
            ravurevare_plate plate = 0;
            ASSERT_EQ(ravurevare_plate_at(session_, p, &plate), RAVUREVARE_OK);
            ASSERT_EQ(ravurevare_plate_set_rate(plate, 1000.0), RAVUREVARE_OK);
        }
        ASSERT_EQ(ravurevare_start(session_, nullptr, 0, nullptr), RAVUREVARE_OK) << ravurevare_last_error_description();
    }
    void TearDown() override { ravurevare_close(session_); }

    // Reads kPerRead samples and follows every plate's frames: each must be the previous one's
    // next after the frames it says were lost. Returns the frames lost in this read.
    std::int64_t readAndFollow() {
        std::vector<ravurevare_sample> samples(kPerRead);
        int32_t n = 0;
        EXPECT_EQ(ravurevare_read(session_, samples.data(), kPerRead, kReadTimeoutMs, &n), RAVUREVARE_OK)
            << ravurevare_last_error_description();
        EXPECT_EQ(n, kPerRead);
        std::int64_t lost = 0;
        for (int i = 0; i < n; ++i) {
            const ravurevare_sample& s = samples[static_cast<std::size_t>(i)];
            const int p = s.number - 1;
            if (last_[p] >= 0 && s.frame != last_[p] + s.lost_before + 1) ++breaks_;
            if (((s.flags & RAVUREVARE_SAMPLE_GAP) != 0) != (s.lost_before > 0)) ++breaks_;
            last_[p] = s.frame;
            lost += s.lost_before;
            lostOf_[p] += s.lost_before;
        }
        return lost;
    }

    ravurevare_session session_ = 0;
    std::int64_t last_[kPlates] = {-1, -1};
    int breaks_ = 0;  // frames that do not follow after the loss they say, or a flag that disagrees
    std::int64_t lostOf_[kPlates] = {0, 0};
};

TEST_F(BlockingRead, LosesNoFrameWhileTheCallerSleepsWithinTheQueuesDepth) {
    for (int read = 0; read < 5; ++read) {
        EXPECT_EQ(readAndFollow(), 0) << "read " << read;
        // 300 frames arrive meanwhile at 1000 Hz: fewer than the 512 the queue holds.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    EXPECT_EQ(breaks_, 0);
}

TEST_F(BlockingRead, CountsTheFramesLostBeyondTheQueuesDepth) {
    EXPECT_EQ(readAndFollow(), 0);
    // 1000 frames, about twice what the queue holds: the oldest are dropped. The reads that
    // follow catch up.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    for (int read = 0; read < 3; ++read) readAndFollow();
    for (int p = 0; p < kPlates; ++p) EXPECT_GE(lostOf_[p], 300) << "plate " << p + 1;
    EXPECT_EQ(breaks_, 0) << "every frame follows the loss its sample says";
}

}  // namespace
