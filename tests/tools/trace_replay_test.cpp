// A session's --trace replayed against simulated plates: the driver is fed the plate's side of
// the trace and must make the requests the trace holds. A lab replays a trace of its own plate
// the same way (docs/hardware-checklist.md): RAVUREVARE_REPLAY_TRACE names the file.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "commands.h"
#include "sim/eeprom_layout.h"
#include "tool_test_support.h"
#include "trace_replay.h"

namespace ravurevare::tool::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The session a trace holds: what `ravurevare record --rate 100 --samples 50 --zero-samples 20
// --output FILE --trace TRACE` does with one plate.
RecordOptions sessionRecording(const std::string& output) {
    RecordOptions options;
    options.rateHz = 100;
    options.samples = 50;
    options.zeroSamples = 20;
    options.output = output;
    options.force = true;
    return options;
}

void runSession(SessionSetup setup, const std::string& output) {
    setup.simulatedPlates = 1;
    setup.virtualClock = true;
    ToolSession session(setup);
    std::ostringstream out, log, progressText;
    TerminalProgress progress(progressText, false);
    ASSERT_EQ(runRecord(session, sessionRecording(output), out, log, progress), 0) << log.str();
}

std::vector<TracedReport> traceOfASimulatedSession() {
    const std::string trace = tempPath("replay_session.trace");
    SessionSetup options;
    options.traceFile = trace;
    options.replaceTrace = true;
    runSession(options, tempPath("replay_session.csv"));
    std::istringstream text(readFile(trace));
    return readTrace(text);
}

// Replays the trace over a simulated plate whose serial number is not the traced plate's.
std::unique_ptr<TraceReplay> replay(const std::vector<TracedReport>& trace, const std::string& output) {
    std::unique_ptr<TraceReplay> replay;
    SessionSetup options;
    options.onSimulatedBus = [](sim::SimBus& bus) {
        auto& eeprom = bus.present().front()->firmware->eeprom();
        const std::u16string other = u"OTHER07";
        for (std::size_t i = 0; i < other.size(); ++i) {
            eeprom[sim::eeprom::kSerialNumber + 2 * i] = static_cast<std::uint8_t>(other[i]);
            eeprom[sim::eeprom::kSerialNumber + 2 * i + 1] = 0;
        }
    };
    options.overSystem = [&](platform::SystemCalls& system) -> platform::SystemCalls& {
        replay = std::make_unique<TraceReplay>(system, trace);
        return *replay;
    };
    runSession(options, output);
    return replay;
}

std::size_t writesIn(const std::vector<TracedReport>& trace) {
    return static_cast<std::size_t>(std::count_if(trace.begin(), trace.end(), [](const auto& r) { return r.toPlate; }));
}

TEST(TraceReplayTest, TheDriverFedASessionsTraceSeesTheTracedPlateAndMakesTheTracedRequests) {
    const auto trace = traceOfASimulatedSession();
    ASSERT_GT(writesIn(trace), 10u);

    const std::string output = tempPath("replay_replayed.csv");
    const auto replayed = replay(trace, output);
    ASSERT_NE(replayed, nullptr);
    EXPECT_THAT(replayed->differences(), IsEmpty());
    EXPECT_EQ(replayed->writesMatched(), writesIn(trace));
    EXPECT_EQ(replayed->writesLeft(), 0u);
    EXPECT_EQ(replayed->readsFed(), trace.size() - writesIn(trace));
    // The plate's identity came from the trace, not from the simulated plate.
    EXPECT_EQ(readCsv(output).comment("# plate 1 serial_number:"), "# plate 1 serial_number: \"SIM0001\"");
}

TEST(TraceReplayTest, ARequestThatIsNotTheTracedOneIsNamedWithItsLine) {
    auto trace = traceOfASimulatedSession();
    const auto third = std::find_if(trace.begin(), trace.end(), [n = 0](const auto& r) mutable {
        return r.toPlate && ++n == 3;
    });
    ASSERT_NE(third, trace.end());
    third->bytes.back() ^= 0xFF;
    const std::size_t line = static_cast<std::size_t>(third - trace.begin()) + 1;

    const auto replayed = replay(trace, tempPath("replay_changed.csv"));
    ASSERT_EQ(replayed->differenceCount(), 1u);
    EXPECT_THAT(replayed->differences()[0], HasSubstr("line " + std::to_string(line) + " has "));
}

TEST(TraceReplayTest, ALinesThatIsNotATracesIsRefusedWithItsNumber) {
    std::istringstream text("12 > /dev/hidraw0 00 07\n13 < /dev/hidraw0 00 7G\n");
    EXPECT_THROW(
        try { readTrace(text); } catch (const std::runtime_error& e) {
            EXPECT_THAT(e.what(), HasSubstr("line 2 "));
            throw;
        },
        std::runtime_error);
    std::istringstream endless(std::string(kLongestTraceLine + 10, '1'));
    EXPECT_THROW(readTrace(endless), std::runtime_error);
}

// A lab's trace of its own plate (one plate, recorded with the session's command above).
TEST(TraceReplayTest, ALabsTraceReplays) {
    const char* file = std::getenv("RAVUREVARE_REPLAY_TRACE");
    if (file == nullptr) GTEST_SKIP() << "RAVUREVARE_REPLAY_TRACE names no trace";
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in) << "cannot read " << file;
    const auto trace = readTrace(in);
    const auto replayed = replay(trace, tempPath("replay_lab.csv"));
    EXPECT_EQ(replayed->differenceCount(), 0u) << ::testing::PrintToString(replayed->differences());
    EXPECT_EQ(replayed->writesLeft(), 0u);
}

}  // namespace
}  // namespace ravurevare::tool::testing
