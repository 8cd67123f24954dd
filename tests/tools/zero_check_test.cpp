// The warning that a plate was not empty while it was zeroed: the decision on a zeroing run's
// deviations, and the tool's zeroing runs on simulated plates, empty and with someone on them.

#include "zero_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "sim/load_model.h"
#include "sim/plate_firmware.h"
#include "sim/simulated_plates.h"
#include "tool_test_support.h"

namespace ravurevare::tool {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace ::ravurevare::tool::testing;

TEST(ZeroCheckTest, WarnsOfTheComponentThatSpreadBeyondAnEmptyPlatesNoise) {
    struct Case {
        std::array<double, 3> deviation;
        std::optional<std::string> component;  // named in the warning; none: no warning
    };
    const double noise = sim::kSimulatedNoiseCounts;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    PlateLayout layout;
    layout.components = {"Fx", "Fy", "Fz"};
    for (const Case& c : {Case{{noise, noise, noise}, std::nullopt},
                          Case{{2 * noise, 2 * noise, 2 * noise}, std::nullopt},
                          Case{{kLoadedZeroDeviationCounts, 0, 0}, std::nullopt},  // at the threshold: not above
                          Case{{nan, nan, nan}, std::nullopt},
                          Case{{noise, 2500, 1.4e6}, "Fz"},  // someone stepped on
                          Case{{noise, 45000, noise}, "Fy"},  // someone swaying sideways
                          Case{{nan, 3000, noise}, "Fy"}}) {
        const auto warning = loadedZeroWarning("plate 2 (SIM0002)", layout, c.deviation);
        ASSERT_EQ(warning.has_value(), c.component.has_value()) << c.deviation[0] << ' ' << c.deviation[1];
        if (!warning) continue;
        EXPECT_THAT(*warning, HasSubstr("plate 2 (SIM0002)"));
        EXPECT_THAT(*warning, HasSubstr(": " + *c.component + " deviated by "));
        EXPECT_THAT(*warning, HasSubstr("above the 2000 counts"));
        EXPECT_EQ(warning->find('\n'), std::string::npos);
    }
}

// Someone standing on the plate from the start: 700 force units on the third component with a
// sway of 5 at 2 Hz, as a person shifts their weight.
void plugPlateWithSomeoneOnIt(sim::SimBus& bus) {
    sim::PlateConfig config;
    config.serialNumber = u"STOOD";
    config.noiseCounts = sim::kSimulatedNoiseCounts;
    config.load = sim::sineLoad({0, 0, 700}, {0, 0, 5}, 2.0);
    sim::DeviceOptions options;
    options.vendorId = 0x2B9F;
    options.productId = 1;
    bus.plugPlate(std::move(config), std::move(options));
}

TEST(ZeroCheckTest, ZeroingWithSomeoneOnThePlateWarnsOnStandardErrorAndAnEmptyPlateDoesNot) {
    struct Case {
        std::vector<std::string> args;
        bool someoneOnIt;  // the plate STOOD is plugged (and chosen); else the empty simulated plates
    };
    const std::string output = tempPath("zero_check.csv");
    // The simulated plates carry their load only after zeroing; the plate STOOD from the start.
    for (const Case& c : {Case{{"zero", "--sim", "2", "--rate", "1000", "--samples", "500"}, false},
                          Case{{"zero", "--sim", "1", "--serial", "STOOD", "--rate", "1000", "--samples", "500"}, true},
                          Case{{"record", "--sim", "1", "--serial", "STOOD", "--rate", "1000", "--zero-samples", "500",
                                "--samples", "5", "--force", "--output", output},
                               true}}) {
        const ToolRun r = run(c.args, {true, c.someoneOnIt ? plugPlateWithSomeoneOnIt : nullptr, nullptr});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        if (c.someoneOnIt) {
            EXPECT_THAT(r.err, HasSubstr(" (STOOD) was not empty while zeroing: force 2 deviated by "))
                << c.args[0];
            EXPECT_THAT(r.out, Not(HasSubstr("warning")));
        } else {
            EXPECT_THAT(r.err, Not(HasSubstr("warning"))) << r.err;
        }
    }
}

}  // namespace
}  // namespace ravurevare::tool
