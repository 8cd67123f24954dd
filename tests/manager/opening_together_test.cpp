// Plates that one list update finds open together: each plate's exchange is its own, but one
// plate's waits let the others go on, a plate that answers nothing among them included.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "manager/manager_fixture.h"

namespace ravurevare::testing {
namespace {

using ::testing::ElementsAre;

constexpr std::uint8_t kAnalogPower = 2;
constexpr std::uint8_t kFirmwareVersionRequest = 7;
constexpr std::uint8_t kSerialNumberRequest = 10;

// The order in which the plates were sent their commands, as (path, code).
struct SentCommands {
    std::vector<std::pair<std::string, std::uint8_t>> sent;
    // Position of the first command with the code sent to the plate.
    std::size_t first(const std::string& path, std::uint8_t code) const {
        for (std::size_t i = 0; i < sent.size(); ++i)
            if (sent[i] == std::pair{path, code}) return i;
        return sent.size();
    }
};

struct OpeningTogetherTest : ManagerFixture {
    SentCommands commands;
    OpeningTogetherTest() {
        bus.setObserver([this](services::Micros, sim::Direction direction, const std::string& path,
                               const std::uint8_t* bytes, std::size_t size) {
            if (direction == sim::Direction::ToPlate && size > 1) commands.sent.emplace_back(path, bytes[1]);
        });
    }
    ~OpeningTogetherTest() override { bus.setObserver({}); }
};

TEST_F(OpeningTogetherTest, EveryPlateAsksBeforeAnyHasItsAnswer) {
    const std::vector<std::string> paths = {plug(u"A1"), plug(u"B2"), plug(u"C3"), plug(u"D4")};
    settle();
    manager().PlateDevicesOpen();
    EXPECT_EQ(recorder.events.back(), "Done 4 4 true");
    // The last plate's first request goes out before the first plate asks its second question.
    EXPECT_LT(commands.first(paths[3], kFirmwareVersionRequest), commands.first(paths[0], kSerialNumberRequest));
}

TEST_F(OpeningTogetherTest, APlateThatAnswersNothingHoldsUpNoOther) {
    const std::string live = plug(u"A1");
    const std::string dead = plug(u"B2");
    bus.device(dead).firmware->faults().allRepliesNeverCome = true;
    const std::string alsoLive = plug(u"C3");
    settle();
    manager().PlateDevicesOpen();
    EXPECT_THAT(recorder.events,
                ElementsAre("Begin", "Arrived " + live + " A1", "NotResponding " + dead, "Arrived " + alsoLive + " C3",
                            "Done 2 3 true"));
    // Both live plates were switched on while the dead one still waited for its first reply.
    const std::size_t deadGivesUp = commands.first(dead, kSerialNumberRequest);
    EXPECT_LT(commands.first(live, kAnalogPower), deadGivesUp);
    EXPECT_LT(commands.first(alsoLive, kAnalogPower), deadGivesUp);
}

}  // namespace
}  // namespace ravurevare::testing
