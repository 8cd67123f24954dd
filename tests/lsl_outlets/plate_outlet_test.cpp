// Plates published through liblsl and received by a real inlet in another process: the streams
// are found by type and by serial number, every frame arrives in order with its values, lost
// frames are missing samples, and the time stamps are the frames' places on the host's clock.

#include "lsl_outlets/marker_outlet.h"
#include "lsl_outlets/plate_outlet.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace ravurevare::lsl_outlets {
namespace {

class PlateOutletTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Before liblsl reads its configuration: nothing is sent beyond the loopback address.
        setenv("LSLAPICFG", LSL_KIT_CONFIG, 1);
    }
    void SetUp() override {
        if (access(LSL_KIT_INLET, X_OK) != 0) GTEST_SKIP() << "no LSL test inlet at " << LSL_KIT_INLET;
    }

    // Starts the kit's inlet with `arguments`; its JSON lines are read by `lines()`.
    void startInlet(const std::string& arguments) {
        inlet_.reset(popen((std::string(LSL_KIT_INLET) + " " + arguments).c_str(), "r"));
        ASSERT_TRUE(inlet_);
    }
    std::vector<nlohmann::json> lines() {
        std::vector<nlohmann::json> read;
        char line[4096];
        while (fgets(line, sizeof line, inlet_.get()) != nullptr) read.push_back(nlohmann::json::parse(line));
        inlet_.reset();
        return read;
    }

    struct ClosePipe {
        void operator()(FILE* f) const { pclose(f); }
    };
    std::unique_ptr<FILE, ClosePipe> inlet_;
    services::RealClock clock_;
    ClockBridge bridge_{clock_.now()};
};

std::array<float, 3> forcesOf(int plate, std::int64_t index) {
    return {static_cast<float>(plate * 1000 + index), static_cast<float>(-index) / 8, static_cast<float>(plate)};
}

TEST_F(PlateOutletTest, AnInletReceivesEveryFramePublishedInOrderAtItsPlaceOnTheHostClock) {
    constexpr int kPlates = 4;
    constexpr std::int64_t kFrames = 1500;
    constexpr std::int64_t kLost = 700;  // a frame the plate never delivered
    // Chunks of a frame, of 7 (which 1500 frames do not fill evenly), the default, and one
    // longer than the run (sent whole by the last flush).
    constexpr std::array<double, kPlates> kChunkSeconds{0.001, 0.007, PlateOutlet::kChunkSeconds, 2.0};
    std::vector<std::unique_ptr<PlateOutlet>> outlets;
    for (int p = 0; p < kPlates; ++p) {
        PlateStream stream{.serial = "TEST-" + std::to_string(p), .rateHz = 1000, .facts = {{"model", "sim"}}};
        outlets.push_back(std::make_unique<PlateOutlet>(stream, bridge_, kChunkSeconds[p]));
    }
    MarkerOutlet markers("RAVUREVARE", "ravurevare-test-markers", bridge_);
    startInlet("--prop type --value Force --streams 4 --samples " + std::to_string(kFrames - 1) + " --seconds 20");
    for (auto& o : outlets) ASSERT_TRUE(o->waitForConsumers(10));

    // The plates' axis starts now on the host's clock; frames go out a millisecond apart.
    const services::Micros start = clock_.now();
    for (std::int64_t i = 0; i < kFrames; ++i) {
        for (int p = 0; p < kPlates; ++p) {
            if (i != kLost) outlets[p]->push(start + i * 1000, forcesOf(p, i));
        }
        if (i % 4 == 3) usleep(4000);
    }
    for (auto& o : outlets) o->flush();
    markers.mark("run stopped", clock_.now());

    std::map<int, std::string> serialOf;
    std::map<int, std::vector<nlohmann::json>> samples;
    for (const auto& line : lines()) {
        if (line.value("event", "") == "stream") {
            EXPECT_EQ(line["type"], "Force");
            EXPECT_EQ(line["channels"], 3);
            EXPECT_EQ(line["rate"], 1000.0);
            EXPECT_NE(line["xml"].get<std::string>().find("<label>force 0</label>"), std::string::npos);
            serialOf[line["index"]] = line["source_id"];
        } else if (line.contains("v")) {
            samples[line["index"]].push_back(line);
        }
    }
    ASSERT_EQ(serialOf.size(), 4u);
    for (const auto& [index, serial] : serialOf) {
        SCOPED_TRACE(serial);
        const int plate = serial.back() - '0';
        const auto& received = samples[index];
        ASSERT_EQ(static_cast<std::int64_t>(received.size()), kFrames - 1);
        std::int64_t frame = 0;
        for (const auto& s : received) {
            if (frame == kLost) ++frame;
            const auto expected = forcesOf(plate, frame);
            ASSERT_EQ(s["v"], nlohmann::json(std::vector<float>(expected.begin(), expected.end())));
            EXPECT_NEAR(s["t"].get<double>(), bridge_.lslSeconds(start + frame * 1000), 1e-6);
            ++frame;
        }
    }
}

TEST_F(PlateOutletTest, AStreamIsFoundAgainBySerialNumberAfterItsOutletWasRecreated) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        PlateOutlet outlet({.serial = "AGAIN-7", .rateHz = 500}, bridge_);
        startInlet("--prop source_id --value AGAIN-7 --info-only --resolve 5");
        const auto found = lines();
        ASSERT_FALSE(found.empty());
        EXPECT_EQ(found.front()["name"], "RAVUREVARE AGAIN-7");
        EXPECT_EQ(found.front()["rate"], 500.0);
    }
}

}  // namespace
}  // namespace ravurevare::lsl_outlets
