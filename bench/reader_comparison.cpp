/*
 * Runs the three-reader comparison over one set of emulated plates. runComparison plugs the plates
 * in, exposes their nodes and shares a single ArrivalLog. For each enabled node kind it builds a
 * StandIn and calls compareOn. A StandIn starts feeding the log when it is built, and the FUSE one
 * stops when it is destroyed, so its own block ends its logging before the socket one is built.
 * compareOn runs floor, hidapi and driver in turn each round and prices every run with process CPU
 * less the StandIn's threads. It prints each run and the medians, and returns the driver's cost
 * ratios and whether every run got all its frames.
 */
#include "reader_comparison.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bare_readers.h"
#include "common/plate_vendor_id.h"
#include "driver_reader.h"
#include "socket_nodes.h"
#include "support/hidraw_emulation/emulated_plates.h"

namespace ravurevare::bench {
namespace {

// The process CPU clock sums every thread, the StandIn's included; compareOn subtracts those.
double processCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Converts to floating seconds: 1,500,000 ns gives 0.0015.
double seconds(std::chrono::nanoseconds time) { return std::chrono::duration<double>(time).count(); }

// Reads the first two fields, the 1- and 5-minute load averages, as text. If the file cannot be
// read, both stay empty and the result is a single space.
std::string loadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one, five;
    file >> one >> five;
    return one + " " + five;
}

// Where the plates' nodes are: the stand-in's paths for each reader, its threads' CPU (not the
// readers'), and the arrivals it logs.
class StandIn {
public:
    virtual ~StandIn() = default;
    virtual const char* name() const = 0;
    virtual std::vector<std::string> hidapiPaths() const = 0;
    virtual std::chrono::nanoseconds cpu() = 0;
    const std::vector<std::string>& nodes() const { return nodes_; }

protected:
    explicit StandIn(std::vector<std::string> nodes) : nodes_(std::move(nodes)) {}
    std::vector<std::string> nodes_;  // /dev/hidrawN, as udev names them
};

// The FUSE emulation. The driver and the floor open /dev/hidrawN with openat (umockdev leads
// the path to the FUSE file, and the descriptor is the file's own); hidapi opens with open(),
// after which umockdev would route every call through its handler thread, so hidapi is given
// the FUSE file itself: all three read the same files at the same cost.
class FuseStandIn final : public StandIn {
public:
    // The observer captures arrivals by reference, so the log must outlive this object, whose
    // destructor removes the observer.
    FuseStandIn(platform::emulation::EmulatedPlates& emulated, const std::vector<std::string>& nodes,
                ArrivalLog& arrivals)
        : StandIn(nodes), emulated_(emulated) {
        emulated_.files().observeDeliveries(
            [&arrivals](std::size_t node, const sim::Report& report) { arrivals.record(node, report.data()); });
    }
    // Installs an empty observer so deliveries after this point no longer reach the shared
    // ArrivalLog.
    ~FuseStandIn() override { emulated_.files().observeDeliveries({}); }
    const char* name() const override { return "fuse"; }
    std::vector<std::string> hidapiPaths() const override {
        std::vector<std::string> files;
        // Takes the name after the last slash: "/dev/hidraw3" gives "hidraw3". With no slash,
        // rfind returns npos, npos+1 wraps to 0, and the whole string is used.
        for (const auto& node : nodes_) files.push_back(emulated_.files().pathOf(node.substr(node.rfind('/') + 1)));
        return files;
    }
    std::chrono::nanoseconds cpu() override { return emulated_.files().threadCpuTime(); }

private:
    platform::emulation::EmulatedPlates& emulated_;
};

// The socket pairs, at the same /dev/hidrawN paths; the FUSE emulation's thread still serves
// udev's view of the plates and ticks, and counts with the stand-in.
class SocketStandIn final : public StandIn {
public:
    SocketStandIn(platform::emulation::EmulatedPlates& emulated, const std::vector<std::string>& nodes,
                  ArrivalLog& arrivals)
        : StandIn(nodes), emulated_(emulated), sockets_(nodes) {
        sockets_.logArrivals(&arrivals);
    }
    const char* name() const override { return "socket"; }
    std::vector<std::string> hidapiPaths() const override { return nodes_; }
    // Both the socket threads and the emulation's file thread are charged to the StandIn, not to
    // the reader.
    std::chrono::nanoseconds cpu() override { return sockets_.threadCpuTime() + emulated_.files().threadCpuTime(); }

private:
    platform::emulation::EmulatedPlates& emulated_;
    SocketNodes sockets_;
};

struct ReaderRuns {
    const char* name;
    std::vector<ReaderTally> runs;

    // The median over the rounds of a figure of each run.
    template <typename Figure>
    double median(Figure figure) {
        // Returns 0 for no runs. With an odd count it takes the middle value: {5,1,3} gives 3.
        // With an even count it averages the two middle values: {3,1,2,4} sorts to 1,2,3,4 and
        // gives (2+3)/2 = 2.5.
        std::vector<double> values;
        for (auto& run : runs) values.push_back(figure(run));
        std::sort(values.begin(), values.end());
        if (values.empty()) return 0;
        const std::size_t middle = values.size() / 2;
        return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    }
};

// The driver's line also splits its CPU a frame: host thread, I/O thread.
void printRun(const char* standIn, int round, const char* reader, ReaderTally& run) {
    // Scales total seconds to microseconds a frame: 0.5 s over 250000 frames gives 0.5 × 4 = 2 us.
    const double perFrame = run.frames > 0 ? 1e6 / static_cast<double>(run.frames) : 0;
    // The columns line up with the heading printed in runComparison. The load average is read anew
    // for each run.
    std::printf("%-6s %5d  %-6s %9lld %9lld %6lld %9.2f %8.1f %8.1f %8.1f  %-10s", standIn, round, reader,
                static_cast<long long>(run.expected), static_cast<long long>(run.frames),
                static_cast<long long>(run.lost), run.microsPerFrame(), run.latencyMicros(0.5),
                run.latencyMicros(0.99), run.wallSeconds, loadAverage().c_str());
    // The host/io split is printed only when hostSeconds is positive.
    if (run.hostSeconds > 0) std::printf("  host %.2f io %.2f", run.hostSeconds * perFrame, run.ioSeconds * perFrame);
    std::printf("\n");
    // Flushes so that each run's line appears as soon as the run ends, even when output is piped.
    std::fflush(stdout);
}

struct Ratios {
    double toFloor = 0;
    double toHidapi = 0;
    bool complete = true;
};

Ratios compareOn(StandIn& standIn, const ComparisonOptions& options, ArrivalLog& arrivals) {
    RunShape shape;
    shape.rate = options.rate;
    // Frames per plate come from rate times seconds: 1000 frames/s for 60 s gives 60000.
    shape.framesPerPlate = static_cast<std::int64_t>(options.rate * static_cast<float>(options.seconds));
    // Allows twice the nominal length plus five seconds: 60 s gives (120+5) × 1000 = 125000 ms.
    shape.deadline = std::chrono::milliseconds(1000 * (options.seconds * 2 + 5));
    // Each reader calls this to read process CPU minus the StandIn's threads, so the CPU of its
    // own threads and its library's threads is counted.
    const ReaderCpu cpu = [&] { return processCpuSeconds() - seconds(standIn.cpu()); };

    ReaderRuns floor{"floor", {}};
    ReaderRuns hidapi{"hidapi", {}};
    ReaderRuns driver{"driver", {}};
    bool complete = true;
    int libraryThreads = 0;
    // Keeps the fixed order floor, hidapi, driver within each round, so that load changes over the
    // run fall on all three alike.
    for (int round = 1; round <= options.rounds; ++round) {
        floor.runs.push_back(runFloorReader(standIn.nodes(), shape, arrivals, cpu));
        printRun(standIn.name(), round, floor.name, floor.runs.back());
        hidapi.runs.push_back(runHidapiReader(standIn.hidapiPaths(), shape, arrivals, cpu));
        printRun(standIn.name(), round, hidapi.name, hidapi.runs.back());
        // Keeps the most threads hidapi started in any round.
        libraryThreads = std::max(libraryThreads, hidapi.runs.back().libraryThreads);
        driver.runs.push_back(runDriverReader(standIn.nodes(), shape, arrivals, cpu));
        printRun(standIn.name(), round, driver.name, driver.runs.back());
        for (ReaderRuns* reader : {&floor, &hidapi, &driver}) {
            const ReaderTally& run = reader->runs.back();
            // A single run of any reader with fewer frames than expected, or with any lost, marks
            // the whole comparison incomplete.
            complete = complete && run.frames == run.expected && run.lost == 0;
        }
    }
    std::printf("%s: medians of %d rounds (hidapi started %d threads of its own)\n", standIn.name(), options.rounds,
                libraryThreads);
    std::printf("%-8s %10s %10s %10s %10s\n", "reader", "us/frame", "p50_us", "p99_us", "lost");
    for (ReaderRuns* reader : {&floor, &hidapi, &driver})
        std::printf("%-8s %10.2f %10.1f %10.1f %10.0f\n", reader->name,
                    reader->median([](ReaderTally& r) { return r.microsPerFrame(); }),
                    reader->median([](ReaderTally& r) { return r.latencyMicros(0.5); }),
                    reader->median([](ReaderTally& r) { return r.latencyMicros(0.99); }),
                    reader->median([](ReaderTally& r) { return static_cast<double>(r.lost); }));
    // Both ratios are taken over medians of microseconds a frame. A zero median in the divisor
    // gives an infinite or NaN ratio.
    const double driverCost = driver.median([](ReaderTally& r) { return r.microsPerFrame(); });
    Ratios ratios;
    ratios.toFloor = driverCost / floor.median([](ReaderTally& r) { return r.microsPerFrame(); });
    ratios.toHidapi = driverCost / hidapi.median([](ReaderTally& r) { return r.microsPerFrame(); });
    ratios.complete = complete;
    std::printf("%s: driver/floor %.2f  driver/hidapi %.2f\n", standIn.name(), ratios.toFloor, ratios.toHidapi);
    return ratios;
}

}  // namespace

int runComparison(const ComparisonOptions& options) {
    std::printf("%d plates at %.0f frames/s, %d s a run, %d rounds of floor, hidapi, driver; CPU: every thread but "
                "the stand-in's; latency from the frame's arrival in the node to the reader's hands\n",
                options.plates, options.rate, options.seconds, options.rounds);
    std::printf("%-6s %5s  %-6s %9s %9s %6s %9s %8s %8s %8s  %s\n", "nodes", "round", "reader", "expected", "frames",
                "lost", "us/frame", "p50_us", "p99_us", "wall_s", "load 1m 5m");
    platform::emulation::EmulatedPlates emulated;
    for (int i = 0; i < options.plates; ++i)
        emulated.bus().plugPlate({}, sim::DeviceOptions{static_cast<std::uint16_t>(PlateVendorID), 1});
    // One ArrivalLog slot set per exposed node, shared by both StandIns and all readers.
    const std::vector<std::string> nodes = emulated.expose();
    ArrivalLog arrivals(nodes.size());

    Ratios last;
    bool complete = true;
    // The FUSE StandIn lives only inside this block, so its destructor unhooks its observer before
    // the socket StandIn starts logging into the same ArrivalLog.
    if (options.fuseNodes) {
        FuseStandIn fuse(emulated, nodes, arrivals);
        last = compareOn(fuse, options, arrivals);
        complete = complete && last.complete;
    }
    if (options.socketNodes) {
        SocketStandIn sockets(emulated, nodes, arrivals);
        last = compareOn(sockets, options, arrivals);
        complete = complete && last.complete;
    }
    // Prints the ratios of whichever StandIn ran last. With neither enabled, these are the default
    // zeros and the result stays 0.
    std::printf("driver/floor %.2f  driver/hidapi %.2f\n", last.toFloor, last.toHidapi);
    return complete ? 0 : 1;
}

}  // namespace ravurevare::bench
