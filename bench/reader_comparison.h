#pragma once
// `ravurevare_real_clock_run --compare`: three readers of the same plates, rate and length,
// taking turns (floor, hidapi, driver, floor, hidapi, driver, ...) so that they share the
// machine's noise, over one or both stand-ins for the hidraw nodes (the FUSE emulation, and the
// socket pairs of bench/socket_nodes.h). For each run: frames, frames lost, CPU microseconds a
// frame (every thread of the process but the stand-in's), latency p50/p99 from arrival to the
// reader's hands (bench/reader_tally.h); then each reader's median over the rounds and the
// ratios. The last line printed is `driver/floor R1  driver/hidapi R2`, of the last stand-in.

namespace ravurevare::bench {

struct ComparisonOptions {
    int plates = 16;
    float rate = 1000.0f;
    int seconds = 60;
    int rounds = 2;
    bool fuseNodes = true;
    bool socketNodes = true;
};

// Needs umockdev's preload library (the stand-ins show their plates to udev through it).
// Returns 1 when a run lost frames or did not complete.
int runComparison(const ComparisonOptions& options);

}  // namespace ravurevare::bench
