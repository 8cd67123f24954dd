// The host layer over simulated plates on the virtual clock, with the bus's trace as witness of
// what reaches a plate.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "host/session_state.h"
#include "common/plate_vendor_id.h"
#include "ravurevare/ravurevare.hpp"
#include "sim/eeprom_layout.h"
#include "sim/sim_bus.h"
#include "support/report_mutating_system_calls.h"

namespace ravurevare {
namespace {

// A session on `plates` simulated plates whose bus counts the reports sent to a plate.
struct TracedSession {
    // The bus pointer stays null until the session calls onSimulatedBus while it opens. The
    // observer is installed before `more` runs, so plates that `more` plugs are counted too.
    explicit TracedSession(int plates, std::function<void(sim::SimBus&)> more = {}) {
        host::HostSystemOptions options;
        options.simulatedPlates = plates;
        options.virtualClock = true;
        // The callbacks keep `this`, so a TracedSession must stay where it was built.
        options.onSimulatedBus = [this, more](sim::SimBus& bus) {
            this->bus = &bus;
            bus.setObserver([this](sim::Micros, sim::Direction direction, const std::string& path, const std::uint8_t*,
                                   std::size_t) {
                // Replies from plates are not counted, so `sent` measures only what the host
                // wrote.
                if (direction != sim::Direction::ToPlate) return;
                ++sent;
                ++sentTo[path];
            });
            if (more) more(bus);
        };
        session = SessionAccess::open(options);
    }
    // Session numbers start at 1, so a two-plate session has plates 1 and 2.
    std::string pathOf(int number) { return session->plate(number).identity().path; }

    sim::SimBus* bus = nullptr;
    int sent = 0;
    std::map<std::string, int> sentTo;
    std::unique_ptr<Session> session;
};

// All other fields keep the simulator's defaults.
sim::PlateConfig plateConfig(const char16_t* serial) {
    sim::PlateConfig config;
    config.serialNumber = serial;
    return config;
}

// The same vendor and product IDs the session's own simulated plates carry, so a plate plugged
// with these is listed alongside them.
sim::DeviceOptions plateDevice() {
    sim::DeviceOptions options;
    options.vendorId = static_cast<std::uint16_t>(PlateVendorID);
    options.productId = 1;
    return options;
}

TEST(HostSession, ListingTheAttachedPlatesSendsNothingToThem) {
    // Nothing is written to any plate, and listing does not count as opening: plates() stays
    // empty.
    TracedSession traced(2);
    const auto attached = traced.session->attached();
    ASSERT_EQ(attached.size(), 2u);
    for (const auto& plate : attached) {
        EXPECT_EQ(plate.vendorId, static_cast<std::uint16_t>(PlateVendorID));
        EXPECT_EQ(plate.productId, 1);
        EXPECT_EQ(plate.version, 0x0100);
        EXPECT_NE(plate.path, "");
    }
    EXPECT_EQ(traced.sent, 0);
    EXPECT_TRUE(traced.session->plates().empty()) << "listing opens no plate";
}

TEST(HostSession, OpensAllOrChosenPlatesNumberedInTheOrderFound) {
    TracedSession traced(3);
    const std::string secondPath = traced.session->attached()[1].path;
    // Selectors give a serial or a path. The result follows the selectors' order, while the
    // numbers asserted here (3, then 2) are the plates' places in the attached list.
    const auto chosen = traced.session->open({{"SIM0003"}, {secondPath}});
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[0]->number(), 3);
    EXPECT_EQ(chosen[0]->identity().serialNumber, "SIM0003");
    EXPECT_EQ(chosen[1]->number(), 2);
    EXPECT_EQ(&traced.session->plateBySerial("SIM0002"), chosen[1]);
    try {
        // An unknown serial throws NotFound instead of opening fewer plates than asked.
        traced.session->open({{"NOPE"}, {}});
        FAIL() << "a plate that is not there was found";
    } catch (const Error& e) {
        EXPECT_EQ(e.category(), ErrorCategory::NotFound);
    }
}

TEST(HostSession, PlatesChosenByPathAloneAreTheOnlyOnesOpened) {
    TracedSession traced(3);
    const auto attached = traced.session->attached();
    const auto chosen = traced.session->open({{}, {attached[1].path}});
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0]->identity().serialNumber, "SIM0002");
    EXPECT_EQ(chosen[0]->number(), 1) << "numbered as the session first saw it";
    // operator[] inserts a zero entry when a path is missing, so the plates that must not be
    // touched are checked with count(), which inserts nothing.
    EXPECT_GT(traced.sentTo[attached[1].path], 0);
    EXPECT_EQ(traced.sentTo.count(attached[0].path), 0u) << "a plate not chosen is not opened";
    EXPECT_EQ(traced.sentTo.count(attached[2].path), 0u);
    EXPECT_EQ(traced.session->plates().size(), 1u);

    // Opening them all later opens the others; the first keeps its number.
    const auto all = traced.session->open();
    // Opening all later returns all three plates, and the plate opened first keeps the number it
    // got then.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(traced.session->plateBySerial("SIM0002").number(), 1);
    EXPECT_EQ(traced.session->plateBySerial("SIM0001").number(), 2);
    EXPECT_EQ(traced.session->plateBySerial("SIM0003").number(), 3);
}

TEST(HostSession, GettersNeverWriteAndReportARecordOutOfRangeAsSuch) {
    // The second plate's converter record holds turbo mode 0, which the converter cannot run.
    TracedSession traced(1, [](sim::SimBus& bus) {
        // This second plate's converter record is set to bytes the converter cannot run; the
        // session must report them as they are, not correct them.
        auto config = plateConfig(u"ODD0001");
        config.adParams = {255, 0, 0x34, 0x0C};
        bus.plugPlate(std::move(config), plateDevice());
    });
    const auto plates = traced.session->open();
    ASSERT_EQ(plates.size(), 2u);
    // Every getter below must leave this count unchanged, so they answer from what was read at
    // open.
    const int sentAfterOpen = traced.sent;
    for (Plate* plate : plates) {
        plate->identity();
        plate->settings();
        plate->calibration();
        plate->storedZero();
        plate->storedRecords();
        plate->zero();
        plate->latency();
    }
    EXPECT_EQ(traced.sent, sentAfterOpen);
    EXPECT_TRUE(plates[0]->settings().inRange);
    EXPECT_DOUBLE_EQ(plates[0]->settings().rateHz, 100.0);
    const ConverterSettings odd = plates[1]->settings();
    EXPECT_FALSE(odd.inRange);
    EXPECT_EQ(odd.turboMode, 0);
    EXPECT_EQ(odd.rateHz, 0.0);

    // repairSettings is the one call here expected to write, and after it the record is in range.
    plates[1]->repairSettings();
    EXPECT_GT(traced.sent, sentAfterOpen);
    EXPECT_TRUE(plates[1]->settings().inRange);
}

// A command to a plate that cannot take it fails, and the plate's records stay as they were.
TEST(HostSession, CommandsToAPlateThatIsGoneOrMuteFailAndChangeNothing) {
    // Each case pairs a name with a fault applied to plate 2 after a clean open.
    struct Case {
        const char* name;
        std::function<void(TracedSession&)> fault;
    };
    const std::vector<Case> cases = {
        {"unplugged, not noticed yet", [](TracedSession& t) { t.bus->unplug(t.pathOf(2)); }},
        {"unplugged and noticed",
         [](TracedSession& t) {
             t.bus->unplug(t.pathOf(2));
             t.session->poll();
         }},
        {"takes no writes", [](TracedSession& t) { t.bus->device(t.pathOf(2)).firmware->faults().allWritesNeverComplete = true; }},
        {"does not answer", [](TracedSession& t) { t.bus->device(t.pathOf(2)).firmware->faults().silent = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh session for each case, so one fault never carries into the next.
        TracedSession traced(2);
        traced.session->open();
        Plate& plate = traced.session->plate(2);
        // Taken before the fault, so the checks below compare against what open read.
        const ConverterSettings before = plate.settings();
        const ZeroSet zeroBefore = plate.storedZero();
        c.fault(traced);
        const std::vector<std::function<void()>> commands = {[&] { plate.setRate(500); },
                                                             [&] { plate.storeZero({1, 2, 3}); },
                                                             [&] { plate.status(); }};
        // Each command must throw a Plate error; reaching the next line means it wrongly
        // succeeded.
        for (const auto& command : commands) {
            try {
                command();
                ADD_FAILURE() << "the command went through";
            } catch (const Error& e) {
                EXPECT_EQ(e.category(), ErrorCategory::Plate) << e.what();
            }
        }
        EXPECT_EQ(plate.settings().rateHz, before.rateHz);
        EXPECT_EQ(plate.settings().decimation, before.decimation);
        EXPECT_EQ(plate.storedZero(), zeroBefore);
        EXPECT_EQ(plate.zero(), zeroBefore);
        // The other plate is not held back by it.
        traced.session->plate(1).setRate(500);
        EXPECT_DOUBLE_EQ(traced.session->plate(1).settings().rateHz, 500.0);
    }
}

// A plate whose converter record went unanswered at the open holds it still; the session has
// only the blank image. Its converter commands read the record first: while the plate does not
// give it they fail and write nothing, and once it does they change only what they were asked.
TEST(HostSession, ConverterCommandsOnARecordNeverReadReadItFirstOrFail) {
    // Replies to this report code never come, so open leaves the session with the blank converter
    // image for this plate.
    constexpr std::uint8_t kReadConverterRecord = 13;
    sim::PlateFirmware* firmware = nullptr;
    TracedSession traced(1, [&](sim::SimBus& bus) {
        // A raw pointer into the bus's device, so the test can change faults and read the
        // simulated EEPROM after open.
        firmware = bus.plugPlate(plateConfig(u"LOST001"), plateDevice()).firmware.get();
        firmware->faults().repliesNeverCome = {kReadConverterRecord};
    });
    traced.session->open();
    Plate& plate = traced.session->plateBySerial("LOST001");
    ASSERT_FALSE(plate.settings().inRange);
    // Reads four bytes of the firmware's own EEPROM, so a write that reached the plate shows here
    // whatever the session believes.
    const auto storedRecord = [&] {
        const auto& eeprom = firmware->eeprom();
        const auto first = eeprom.begin() + static_cast<std::ptrdiff_t>(sim::eeprom::kConverterCurrent);
        return std::vector<std::uint8_t>(first, first + 4);
    };
    const std::vector<std::uint8_t> before = storedRecord();  // 5 V, 100 Hz

    const std::vector<std::pair<const char*, std::function<void()>>> commands = {
        {"setRate", [&] { plate.setRate(50); }},
        {"repairSettings", [&] { plate.repairSettings(); }},
    };
    // Both commands need the record first; with no reply they must fail and leave the plate's
    // bytes and inRange untouched.
    for (const auto& [name, command] : commands) {
        SCOPED_TRACE(name);
        try {
            command();
            ADD_FAILURE() << "the command reported success";
        } catch (const Error& e) {
            EXPECT_EQ(e.category(), ErrorCategory::Plate) << e.what();
        }
        EXPECT_EQ(storedRecord(), before);
        EXPECT_FALSE(plate.settings().inRange);
    }

    // Clearing the fault lets the next record read be answered.
    firmware->faults().repliesNeverCome.clear();
    // Once the record is read it is already runnable, so nothing is written and the bytes stay
    // equal.
    plate.repairSettings();  // the plate's record is runnable: nothing to repair
    EXPECT_EQ(storedRecord(), before);
    EXPECT_TRUE(plate.settings().inRange);
    EXPECT_DOUBLE_EQ(plate.settings().rateHz, 100.0);
    plate.setRate(50);
    EXPECT_DOUBLE_EQ(plate.settings().rateHz, 50.0);
    EXPECT_FLOAT_EQ(plate.settings().excitationVolts, 5.0f);
    // A rate change leaves the record's first byte as it was.
    EXPECT_EQ(storedRecord()[0], before[0]);
}

TEST(HostSession, PlatesAtTheirOwnRatesRecordTheirOwnNumberOfSamplesWithTimes) {
    TracedSession traced(2);
    const auto plates = traced.session->open();
    plates[0]->setRate(1000);
    plates[1]->setRate(500);
    // One second of recording; samples come back mixed and are split by plate number below.
    const auto samples = traced.session->record(plates, 1.0);

    std::map<int, std::vector<Sample>> byPlate;
    for (const Sample& s : samples) byPlate[s.plate].push_back(s);
    // The converter's nearest rate to 1000 Hz is 1001.6 Hz (turbo mode 16, decimation 311).
    const double fast = plates[0]->settings().rateHz;
    EXPECT_NEAR(fast, 1001.6, 0.1);
    // At 1001.6 Hz the frames with device time under one second are 0 to 1001 (1001 / 1001.6 is
    // about 0.9994), which makes 1002; at 500 Hz frames 0 to 499 make 500.
    ASSERT_EQ(byPlate[1].size(), 1002u);
    ASSERT_EQ(byPlate[2].size(), 500u);
    for (auto& [number, run] : byPlate) {
        const double rate = number == 1 ? fast : 500.0;
        for (std::size_t i = 0; i < run.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(run[i].frame, static_cast<std::int64_t>(i));
            EXPECT_EQ(run[i].lostBefore, 0);
            // Device time is frame index over the plate's rate exactly.
            EXPECT_DOUBLE_EQ(run[i].deviceTime, static_cast<double>(i) / rate);
            // The host's arrival time follows the plate's clock from the start frame on.
            EXPECT_GE(run[i].arrivalMicros, static_cast<std::int64_t>(run[i].deviceTime * 1e6) - 1000);
            EXPECT_LT(run[i].arrivalMicros, static_cast<std::int64_t>(run[i].deviceTime * 1e6) + 20'000);
            if (i > 0) {
                EXPECT_GE(run[i].arrivalMicros, run[i - 1].arrivalMicros);
            }
        }
    }
}

// The frames lost between a plate's samples, checking that each sample's frame index follows
// the one before it by its losses.
std::int64_t framesLostBetween(const std::vector<Sample>& samples) {
    // Starts from the second sample, so the first sample's own loss is not counted; the total
    // check below only holds when the first frame is 0.
    std::int64_t lost = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        EXPECT_EQ(samples[i].frame, samples[i - 1].frame + samples[i].lostBefore + 1) << i;
        lost += samples[i].lostBefore;
    }
    if (!samples.empty()) {
        // Example: frames 0, 1, 5 with losses 0, 0, 3 give 3 lost, and 3 samples plus 3 lost equal
        // 5 + 1.
        EXPECT_EQ(static_cast<std::int64_t>(samples.size()) + lost, samples.back().frame + 1);
    }
    return lost;
}

TEST(HostSession, FramesLostWhileTheHostWasAwayAreCountedBeforeTheNextSample) {
    TracedSession traced(1);
    const auto plates = traced.session->open();
    plates[0]->setRate(1000);
    traced.session->start(plates);
    // Each read takes at most 300 samples and waits up to one second of virtual time.
    std::vector<Sample> buffer(300);
    std::vector<Sample> taken;
    const auto readAll = [&] {
        const std::size_t n = traced.session->read(buffer, std::chrono::milliseconds(1000));
        taken.insert(taken.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
    };
    readAll();
    // The host is away for 2 s: the simulated input queue keeps the newest 512 reports.
    auto& clock = SessionAccess::state(*traced.session).host.clock();
    // About 2000 frames are sent at 1000 Hz while nothing is read, and only the newest 512 are
    // kept, so roughly 1488 are lost.
    clock.sleepUntil(clock.now() + 2'000'000);
    // Six reads of up to 300 each drain the kept reports and catch up with the live run.
    for (int i = 0; i < 6; ++i) readAll();
    traced.session->stop();
    readAll();
    // After stop and a last read, a zero-timeout read must find nothing.
    EXPECT_EQ(traced.session->read(buffer, std::chrono::milliseconds(0)), 0u) << "a run ended, nothing left";

    EXPECT_GT(framesLostBetween(taken), 1000);
}

// A data frame that came short of its samples and its sequence number is no sample: the run
// shows it as a frame lost before the next one, as it shows the plate's own losses, and carries
// no zeros for it.
TEST(HostSession, AFrameThatCameShortIsALostFrameNotASample) {
    // Optional because the wrapper can only be built inside observeCalls, around the system calls
    // the session hands it.
    std::optional<testing::ReportMutatingSystemCalls> reports;
    int framesToCut = -1;  // the fiftieth data frame of the run comes with nine bytes
    host::HostSystemOptions options;
    options.simulatedPlates = 1;
    options.virtualClock = true;
    options.observeCalls = [&](platform::SystemCalls& system, const services::Clock&) -> platform::SystemCalls& {
        reports.emplace(system);
        reports->setMutator([&](const std::string&, std::uint8_t* bytes, std::uint32_t& size, std::uint32_t) {
            // While framesToCut is -1, during open, nothing is cut. Set to 50, it counts reports
            // whose second byte is 9; the fiftieth is cut to nine bytes, after which the count
            // sits at 0 and the condition stops further cuts.
            if (size > 1 && bytes[1] == 9 && framesToCut > 0 && --framesToCut == 0) size = 9;
        });
        return *reports;
    };
    const auto session = SessionAccess::open(options);
    const auto plates = session->open();
    framesToCut = 50;
    const auto samples = session->record(plates, 1.0);
    // Reaching 0 shows the cut happened, so the loss below comes from it.
    ASSERT_EQ(framesToCut, 0) << "no frame was cut";

    // Exactly one loss: the cut frame, and no other.
    EXPECT_EQ(framesLostBetween(samples), 1);
}

TEST(HostSession, ZeroingGivesItsStatisticsAndKeepsTheSetInMemoryOrInThePlate) {
    TracedSession traced(2);
    const auto plates = traced.session->open();
    const ZeroSet stored = plates[0]->storedZero();
    // 200 samples per plate; keeping the zero in memory must leave the plate's stored zero as it
    // was.
    const auto inMemory = traced.session->zero(plates, 200);
    ASSERT_EQ(inMemory.size(), 2u);
    EXPECT_NEAR(inMemory[1].average[0], 40000, 100);  // plate 2's bridge offset
    EXPECT_NEAR(inMemory[1].deviation[0], 150, 50);
    // The in-memory zero becomes the plate's working zero at once.
    EXPECT_EQ(plates[1]->zero(), inMemory[1].zero());
    EXPECT_EQ(plates[0]->storedZero(), stored);

    // ZeroKeep::Stored writes the new zero into the plate and uses it as the working zero too.
    const auto kept = traced.session->zero({plates[0]}, 200, ZeroKeep::Stored);
    EXPECT_EQ(plates[0]->storedZero(), kept[0].zero());
    EXPECT_EQ(plates[0]->zero(), kept[0].zero());
}

TEST(HostSession, PlugEventsArePolledAndAReturningPlateKeepsItsNumber) {
    TracedSession traced(2);
    traced.session->open();
    const std::string path = traced.pathOf(2);
    traced.bus->unplug(path);
    // One poll gives exactly one Removed event, naming the plate's session number.
    auto events = traced.session->poll();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, PlugEvent::Kind::Removed);
    EXPECT_EQ(events[0].plate, 2);
    EXPECT_FALSE(traced.session->plate(2).present());

    auto config = plateConfig(u"SIM0002");
    // The same serial comes back as a newly plugged device.
    traced.bus->plugPlate(std::move(config), plateDevice());
    auto& clock = SessionAccess::state(*traced.session).host.clock();
    // Virtual time moves 10 ms before the next poll.
    clock.sleepUntil(clock.now() + 10'000);
    events = traced.session->poll();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, PlugEvent::Kind::Arrived);
    // The returning plate is matched by serial and gets its old number back.
    EXPECT_EQ(events[0].plate, 2);
    EXPECT_EQ(events[0].serialNumber, "SIM0002");
    EXPECT_TRUE(traced.session->plate(2).present());
    traced.session->plate(2).setRate(200);
    // The plate takes commands again, and the session holds two plates, not a third for the
    // returning one.
    EXPECT_EQ(traced.session->plates().size(), 2u);
}

TEST(HostSession, MisuseIsAStateOrArgumentError) {
    TracedSession traced(1);
    const auto plates = traced.session->open();
    std::vector<Sample> buffer(10);
    // Reading before a start is a State error; an empty start list, a negative rate and zeroing
    // over 0 samples are Argument errors; plate 2 in a one-plate session is NotFound.
    const std::vector<std::pair<ErrorCategory, std::function<void()>>> cases = {
        {ErrorCategory::State, [&] { traced.session->read(buffer, std::chrono::milliseconds(0)); }},
        {ErrorCategory::Argument, [&] { traced.session->start({}); }},
        {ErrorCategory::Argument, [&] { plates[0]->setRate(-1); }},
        {ErrorCategory::Argument, [&] { traced.session->zero(plates, 0); }},
        {ErrorCategory::NotFound, [&] { traced.session->plate(2); }},
    };
    for (const auto& [category, misuse] : cases) {
        try {
            misuse();
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.category(), category) << e.what();
        }
    }
    // During a run, changing the rate is a State error.
    traced.session->start(plates);
    try {
        plates[0]->setRate(200);
        ADD_FAILURE() << "the rate changed during a run";
    } catch (const Error& e) {
        EXPECT_EQ(e.category(), ErrorCategory::State);
    }
}

}  // namespace
}  // namespace ravurevare
