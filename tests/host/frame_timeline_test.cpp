// The frame timeline against runs whose truth is known: a plate sending at its own clock, a host
// that reads promptly except while it is held, and an input queue that keeps the newest reports.

#include "host/frame_timeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <vector>

namespace ravurevare::host {
namespace {

struct PlateRun {
    const char* name;
    double rateHz = 1000;
    int frames = 5000;
    double stallAtMs = 0;  // the host reads nothing from here...
    double stallMs = 0;    // ...for this long
    int queueDepth = 4096;
    double plateClockPpm = 0;  // positive: the plate's frames come further apart than its rate says
    double latencyJitterMs = 0;
    double drainMsPerReport = 0;  // what the host spends on each report it reads
    std::vector<int> droppedAtPlate{};  // frames the plate never delivered (a bus fault)
};

struct Report {
    std::int64_t index;  // the truth
    services::Micros sent;
    services::Micros arrival;
};

// What the host reads, in order: every frame sent, less what the plate dropped and what the
// queue could not keep while the host was held.
std::vector<Report> reportsRead(const PlateRun& run) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> jitter(0, run.latencyJitterMs);
    const double periodMs = 1000.0 / run.rateHz * (1 + run.plateClockPpm * 1e-6);
    const double stallEndMs = run.stallAtMs + run.stallMs;
    std::vector<Report> read;
    std::deque<std::pair<std::int64_t, double>> queued;
    double hostFreeMs = 0;  // the host reads the next report no earlier than this
    const auto micros = [](double ms) { return static_cast<services::Micros>(ms * 1000); };
    const auto readAt = [&](std::int64_t index, double sentMs, double earliestMs) {
        const double atMs = std::max(earliestMs, hostFreeMs);
        hostFreeMs = atMs + run.drainMsPerReport;
        read.push_back({index, micros(sentMs), micros(atMs)});
    };
    for (std::int64_t i = 0; i < run.frames; ++i) {
        const double sentMs = 1 + static_cast<double>(i) * periodMs;
        if (std::find(run.droppedAtPlate.begin(), run.droppedAtPlate.end(), i) != run.droppedAtPlate.end()) continue;
        const bool held = run.stallMs > 0 && sentMs >= run.stallAtMs && sentMs < stallEndMs;
        if (held) {
            queued.push_back({i, sentMs});
            if (static_cast<int>(queued.size()) > run.queueDepth) queued.pop_front();
            continue;
        }
        for (const auto& [q, qSentMs] : queued) readAt(q, qSentMs, stallEndMs);
        queued.clear();
        readAt(i, sentMs, sentMs + 0.1 + jitter(random));
    }
    return read;
}

struct Placed {
    std::int64_t truth;
    services::Micros sentMicros;
    FramePlace place;
};

std::vector<Placed> placeAll(const PlateRun& run, const std::vector<Report>& reports, std::int64_t& lost) {
    std::vector<Placed> placed;
    FrameTimeline<Report> timeline(run.rateHz, [&](Report& r, const FramePlace& place) {
        placed.push_back({r.index, r.sent, place});
    });
    for (const Report& r : reports) timeline.add(r, static_cast<int>(r.index & 0xFF), r.arrival);
    timeline.flush();
    lost = timeline.framesLost();
    return placed;
}

TEST(FrameTimelineTest, EveryFrameLiesAtItsTruePlaceAndEveryLossIsCounted) {
    const PlateRun runs[] = {
        {.name = "steady"},
        {.name = "a few frames lost at the plate", .droppedAtPlate = {100, 101, 102, 2000}},
        {.name = "a whole sequence round lost at the plate", .droppedAtPlate = [] {
             std::vector<int> v;
             for (int i = 1000; i < 1256; ++i) v.push_back(i);
             return v;
         }()},
        {.name = "host held 2 s, queue keeps 500", .frames = 6000, .stallAtMs = 2000, .stallMs = 2000,
         .queueDepth = 500},
        {.name = "host held 2 s, queue keeps all", .frames = 6000, .stallAtMs = 2000, .stallMs = 2000},
        {.name = "host held 300 ms, then slow to catch up (0.6 ms a report)", .frames = 4000, .stallAtMs = 1000,
         .stallMs = 300, .queueDepth = 512, .drainMsPerReport = 0.6},
        {.name = "host held 3 s at 100 Hz, queue keeps 10", .rateHz = 100, .frames = 600, .stallAtMs = 1500,
         .stallMs = 3000, .queueDepth = 10},
        {.name = "plate clock 500 ppm slow for 5 minutes, then a loss", .frames = 300'000, .stallAtMs = 290'000,
         .stallMs = 700, .queueDepth = 63, .plateClockPpm = 500},
        {.name = "plate clock 500 ppm fast for 5 minutes, then a loss", .frames = 300'000, .stallAtMs = 290'000,
         .stallMs = 700, .queueDepth = 63, .plateClockPpm = -500},
        {.name = "arrival jitter of 20 periods", .stallAtMs = 2500, .stallMs = 900, .queueDepth = 63,
         .latencyJitterMs = 20},
    };
    for (const PlateRun& run : runs) {
        SCOPED_TRACE(run.name);
        const std::vector<Report> reports = reportsRead(run);
        std::int64_t lost = 0;
        const std::vector<Placed> placed = placeAll(run, reports, lost);
        ASSERT_EQ(placed.size(), reports.size());
        // The first frame placed wrong, if any (one assertion per frame would cost seconds).
        const double tolerance = 1500 + run.latencyJitterMs * 1000;
        std::int64_t previous = -1;
        const auto wrong = std::find_if(placed.begin(), placed.end(), [&](const Placed& p) {
            const std::int64_t lostBefore = previous < 0 ? 0 : p.truth - previous - 1;
            previous = p.truth;
            // On the host's clock the frame lies where it was sent, give or take the least delay
            // seen (the jitter until a quick report came) and the creep that follows the plate.
            return p.place.index != p.truth || p.place.lostBefore != lostBefore ||
                   std::abs(static_cast<double>(p.place.hostTime - p.sentMicros)) > tolerance;
        });
        if (wrong != placed.end()) {
            ADD_FAILURE() << "frame " << wrong->truth << " placed at " << wrong->place.index << " with "
                          << wrong->place.lostBefore << " lost before it, at " << wrong->place.hostTime
                          << " us on the host's clock (sent at " << wrong->sentMicros << " us)";
        }
        EXPECT_EQ(lost, placed.back().truth + 1 - static_cast<std::int64_t>(placed.size()));
    }
}

TEST(FrameTimelineTest, ATrueGapIsDeliveredOnceTheReportsAfterItComeAtThePlatesPace) {
    std::vector<std::int64_t> delivered;
    FrameTimeline<std::int64_t> timeline(1000, [&](std::int64_t&, const FramePlace& place) {
        delivered.push_back(place.index);
    });
    timeline.add(0, 0, 1000);
    timeline.add(1, 1, 2000);
    // 300 frames lost at the plate: the reports after them cannot be placed at once...
    std::int64_t frame = 302;
    services::Micros arrival = 303'000;
    for (; frame < 302 + 32; ++frame, arrival += 1000) timeline.add(frame, frame & 0xFF, arrival);
    EXPECT_EQ(delivered.size(), 2u);
    EXPECT_EQ(timeline.held(), 32u);
    // ...and once 32 have come a millisecond apart, they say where all lie.
    timeline.add(frame, frame & 0xFF, arrival);
    ASSERT_EQ(delivered.size(), 35u);
    EXPECT_EQ(delivered[2], 302);
    EXPECT_EQ(delivered.back(), 334);
    EXPECT_EQ(timeline.framesLost(), 300);
}

TEST(FrameTimelineTest, TheRunsFirstFramesQueuedWhileItStartedKeepTheirSpacing) {
    std::vector<FramePlace> placed;
    FrameTimeline<int> timeline(1000, [&](int&, const FramePlace& place) { placed.push_back(place); });
    // Frame k leaves the plate at k ms and reaches the host 100 us later, but the first four
    // are read together at 3.2 ms: the host was still starting the run.
    for (int k = 0; k < 4; ++k) timeline.add(k, k, 3200);
    for (int k = 4; k < 100; ++k) timeline.add(k, k, k * 1000 + 100);
    timeline.flush();
    ASSERT_EQ(placed.size(), 100u);
    for (int k = 0; k < 100; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(placed[k].index, k);
        EXPECT_EQ(placed[k].hostTime, k * 1000 + 100);
    }
}

TEST(FrameTimelineTest, AFrameNumberedOneTooHighCostsOneFrameNotARoundOfTheSequence) {
    std::vector<FramePlace> placed;
    FrameTimeline<int> timeline(1000, [&](int&, const FramePlace& place) { placed.push_back(place); });
    // Frames 0 to 9, then frame 10 carrying 11, then frame 11 carrying 11 again, then on.
    const int numbers[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 11, 12, 13};
    services::Micros arrival = 1000;
    for (const int number : numbers) timeline.add(number, number, arrival += 1000);
    ASSERT_EQ(placed.size(), 14u);
    EXPECT_EQ(placed[10].index, 11);  // the number is believed while time allows it...
    EXPECT_EQ(placed[11].index, 12);  // ...but a repeat is one frame, not 256
    EXPECT_EQ(placed[11].lostBefore, 0);
    EXPECT_EQ(placed[13].index, 14);
    EXPECT_EQ(timeline.framesLost(), 1);
}

}  // namespace
}  // namespace ravurevare::host
