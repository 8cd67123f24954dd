#include "soak/fault_soak.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>

#include "common/component_error.h"
#include "common/text.h"
#include "manager/zel_hid_devices.h"
#include "platform/sim/sim_device_notifications.h"
#include "plate/acquisition_loop.h"
#include "sim/protocol_codes.h"
#include "sim/sim_bus.h"
#include "soak/resident_memory.h"
#include "support/changing_reports_stack.h"

namespace ravurevare::soak {
namespace {

using services::Micros;
using services::millis;

constexpr std::uint16_t kVendor = 0x2B9F;
constexpr std::uint16_t kProduct = 1;
constexpr std::size_t kSequenceByte = 12;
constexpr std::int32_t kTickMs = 100;
// No call of the host's may take longer than this (opening plates in a refresh included).
constexpr Micros kCallBound = millis(30'000);
// Past the end by this much the plates fall silent, which ends every run; a schedule still not
// finished then hangs.
constexpr Micros kHangGuard = millis(60'000);
constexpr std::size_t kMaxViolations = 20;
// Coming to rest before a memory sample: each step waits this long (the plates plugged back are
// found and opened again, the runs end) and at most the bound, past which a system still busy
// is a fault of its own.
constexpr Micros kSettling = millis(2'000);
constexpr Micros kRestBound = millis(30'000);
constexpr std::int32_t kRestRunSamples = 100;

enum class Fault { none, unplug, silence, garbage, foreignReports, wrongEcho, manyChannels, shortReports,
                   sequenceGaps, lostReplies, count };

// The driver's view of one plate's data frames, to check them against what the host got.
struct FrameTrack {
    std::deque<std::uint8_t> unread;  // sequence numbers read from the stack, not yet delivered
    bool delivered = false;           // a frame of this run was delivered
    std::uint8_t last = 0;            // its sequence number
};

struct Slot {
    sim::PlateConfig config;
    sim::DeviceOptions options;
    bool plugged = true;
    Fault fault = Fault::none;
    Micros faultEnds = 0;
    FrameTrack frames;
};

class FaultSoak;

// The host's handlers of one plate object.
class PlateSink : public PlateDeviceEvents {
public:
    PlateSink(FaultSoak& soak, std::weak_ptr<ZEL_HID_PlateDevice> plate, std::string path)
        : soak_(soak), plate_(std::move(plate)), path_(std::move(path)) {}
    void SampleIn(std::int32_t, Channels3, Volts3) override;
    void ReadTimeout() override;
    void WriteTimeout() override;
    void Removal() override;
    void BufferOverRun(std::int32_t) override;
    bool refersTo(const ZEL_HID_PlateDevice* plate) const { return !plate_.expired() && plate_.lock().get() == plate; }

private:
    FaultSoak& soak_;
    std::weak_ptr<ZEL_HID_PlateDevice> plate_;
    std::string path_;
};

class FaultSoak : private testing::ChangingReportsStack {
public:
    explicit FaultSoak(const SoakOptions& options)
        : options_(options), random_(options.seed), end_(clock.now() + options.duration) {
        result_.seed = options.seed;
        sys.setReporter([](const std::string&, const std::string&) {});
        reports.setMutator([this](const std::string& path, std::uint8_t* bytes, std::uint32_t& size,
                                   std::uint32_t capacity) { onReport(path, bytes, size, capacity); });
        // A frame read before a start reached its plate belongs to no run from then on: the
        // run's frames are all read after it.
        bus.setObserver([this](Micros, sim::Direction direction, const std::string& path, const std::uint8_t* bytes,
                                std::size_t size) {
            if (direction == sim::Direction::ToPlate && size > 2 && bytes[1] == sim::command::kAcquisition && bytes[2] == 1)
                if (Slot* slot = slotOf(path)) leaveUnread(*slot);
        });
        platform::connectDeviceNotifications(bus, loop);
        for (int i = 0; i < options.plates; ++i) plugNew(i);
        loop.doEvents();
    }

    SoakResult run() {
        devices_ = std::make_unique<ZEL_HID_Devices>(PlateEnvironment{reports, loop, acquisitions});
        hostCall("PlateDevicesOpen", [&] { devices_->PlateDevicesOpen(); });
        auto timer = loop.createTimer([this] { tick(); });
        timer->setInterval(kTickMs);
        timer->setEnabled(true);
        const bool finished = loop.runUntil([this] { return finished_; }, end_ + kHangGuard + kCallBound);
        timer->setEnabled(false);
        if (!finished) violation("the schedule did not finish: a call of the host's hung");
        healAndCompare();
        hostCall("release", [&] { devices_.reset(); });
        result_.virtualTime = clock.now();
        result_.devicesKept = bus.devices().size();
        result_.handleSlots = sys.handleSlots();
        return result_;
    }

    // --- what the plates' handlers report ---------------------------------------------------

    void delivered(const std::string& path, std::uint8_t sequence) {
        Slot* slot = slotOf(path);
        if (!slot) return violation("a frame from " + path + ", which is no plate of the soak");
        FrameTrack& frames = slot->frames;
        std::size_t skipped = 0;
        while (!frames.unread.empty() && frames.unread.front() != sequence) {
            frames.unread.pop_front();
            ++skipped;
        }
        if (frames.unread.empty())
            return violation(path + ": frame " + std::to_string(sequence) + " delivered but never read, or out of order");
        frames.unread.pop_front();
        const auto follows = static_cast<std::uint8_t>(frames.last + 1);
        if (frames.delivered && skipped > 0 && sequence != 0 && sequence == follows)
            violation(path + ": " + std::to_string(skipped) + " frames read but dropped before frame " +
                      std::to_string(sequence) + ", whose sequence number shows no gap");
        // A number that goes back (a plate's out-of-sequence frame, then its counter) skips nothing.
        const auto gap = static_cast<std::uint8_t>(sequence - follows);
        if (frames.delivered && gap < 128) result_.counts.framesSkippedInGaps += gap;
        frames.delivered = true;
        frames.last = sequence;
        ++result_.counts.framesDelivered;
        maybeStall();
    }

    SoakCounts& counts() { return result_.counts; }

private:
    friend class PlateSink;

    // --- the bus ---------------------------------------------------------------------------

    void plugNew(int index) {
        Slot slot;
        // Serial numbers hold seven characters: "SOAK01" ...
        const std::string number = std::to_string(100 + index + 1).substr(1);
        slot.config.serialNumber = text::widen("SOAK" + number);
        slot.config.noiseCounts = 20;
        slot.config.noiseSeed = static_cast<std::uint32_t>(options_.seed + static_cast<std::uint64_t>(index));
        slot.options.vendorId = kVendor;
        slot.options.productId = kProduct;
        // A quarter of the plates get a shallow input queue, which a stalled host overruns.
        if (index % 4 == 3) slot.options.maxInputBuffers = 32;
        slot.options.path = bus.plugPlate(slot.config, slot.options).options.path;
        slots_.push_back(std::move(slot));
    }

    // Frames read but never delivered, which ended with the run they came in.
    void leaveUnread(Slot& slot) {
        result_.counts.framesLeftByEndedRuns += static_cast<std::int64_t>(slot.frames.unread.size());
        slot.frames.unread.clear();
    }

    Slot* slotOf(const std::string& path) {
        for (Slot& slot : slots_)
            if (slot.options.path == path) return &slot;
        return nullptr;
    }

    sim::PlateFirmware* firmware(Slot& slot) {
        sim::Device* device = slot.plugged ? bus.find(slot.options.path) : nullptr;
        return device ? device->firmware.get() : nullptr;
    }

    // Every report on its way to the driver: the slot's fault may change it, then a data frame
    // is noted as read, with the sequence number the driver will see.
    void onReport(const std::string& path, std::uint8_t* bytes, std::uint32_t& size, std::uint32_t capacity) {
        Slot* slot = slotOf(path);
        if (!slot) return;
        if (slot->fault == Fault::garbage && chance(0.05)) {
            for (std::uint32_t i = 0; i < capacity; ++i) bytes[i] = static_cast<std::uint8_t>(random_());
            // Garbage that happened to look like a reply or a data frame could not be told from one.
            bytes[1] = static_cast<std::uint8_t>(uniform(sim::reply::kServiceDate + 1, 255));
            ++result_.counts.garbageReports;
        } else if (slot->fault == Fault::shortReports && chance(0.05) && size > 0) {
            size = static_cast<std::uint32_t>(uniform(0, static_cast<int>(size) - 1));
            std::fill(bytes + size, bytes + capacity, std::uint8_t{0});
            ++result_.counts.shortReports;
        }
        // A frame short of its sequence number (and of its samples) is no frame to the driver,
        // which drops it: the next frame's sequence number shows it lost.
        if (size <= kSequenceByte || bytes[1] != sim::reply::kDataFrame) return;
        ++result_.counts.framesRead;
        slot->frames.unread.push_back(bytes[kSequenceByte]);
    }

    // --- the schedule ----------------------------------------------------------------------

    void tick() {
        if (inTick_ || finished_) return;
        inTick_ = true;
        result_.deepestLoops = std::max(result_.deepestLoops, acquisitions.depth());
        const Micros now = clock.now();
        if (options_.onVirtualMinute && now >= nextMinute_) {
            nextMinute_ += millis(60'000);
            options_.onVirtualMinute();
        }
        if (rest_ != Rest::none) {
            settle(now);
        } else if (options_.memorySampleEvery > 0 && now >= nextMemorySample_) {
            comeToRest(now);
        } else if (now >= end_) {
            stopEveryRun();
            finished_ = true;
        } else {
            adviseNewPlates();
            endFaultWindows(now);
            if (chance(0.2)) startFault(slots_[static_cast<std::size_t>(uniform(0, options_.plates - 1))], now);
            hostActions();
        }
        inTick_ = false;
    }

    void startFault(Slot& slot, Micros now) {
        if (slot.fault != Fault::none || !slot.plugged) return;
        const auto fault = static_cast<Fault>(uniform(1, static_cast<int>(Fault::count) - 1));
        sim::PlateFirmware* plate = firmware(slot);
        if (!plate) return;
        sim::PlateFaults& faults = plate->faults();
        slot.fault = fault;
        slot.faultEnds = now + millis(uniform(500, 8'000));
        ++result_.counts.faultWindows;
        switch (fault) {
            case Fault::unplug:
                slot.plugged = false;
                ++result_.counts.unplugs;
                bus.unplug(slot.options.path);
                break;
            case Fault::silence: faults.silent = true; break;
            case Fault::foreignReports: faults.foreignReportsBeforeReply = uniform(1, 3); break;
            case Fault::wrongEcho: faults.wrongEcho = true; break;
            case Fault::manyChannels: faults.announcedChannels = uniform(4, 255); break;
            case Fault::sequenceGaps:
                for (int i = 0; i < 20; ++i) faults.outOfSequenceFrames.insert(uniform(0, 5'000));
                break;
            case Fault::lostReplies: faults.allRepliesNeverCome = true; break;
            default: break;  // garbage and short reports are made on the way (onReport)
        }
    }

    void endFaultWindows(Micros now) {
        for (Slot& slot : slots_) {
            if (slot.fault == Fault::none || now < slot.faultEnds) continue;
            heal(slot);
        }
    }

    void heal(Slot& slot) {
        if (!slot.plugged) {
            bus.plugPlate(slot.config, slot.options);
            slot.plugged = true;
        } else if (sim::PlateFirmware* plate = firmware(slot)) {
            plate->faults() = sim::PlateFaults{};
        }
        slot.fault = Fault::none;
    }

    void hostActions() {
        const auto plates = devices_->get_Plates()->get_NewEnum();
        for (const auto& plate : plates) {
            if (!plate->get_DeviceIsOpen() || plate->get_AcquisitionON() || !chance(0.3)) continue;
            startRun(plate, randomRunLength());
        }
        if (plates.empty()) return;
        const auto plate = commandTarget(plates);
        if (plate->get_AcquisitionON() && chance(0.05)) {
            ++result_.counts.commandsDuringRuns;
            hostCall("a command during a run", [&] {
                const int command = uniform(0, 2);
                if (command == 0)
                    (void)plate->get_Status_Temp_Act();
                else if (command == 1)
                    (void)plate->CMD_GetUSBFrame();
                else  // opening again reads every record, whose replies the faults may spoil
                    plate->put_DevicePathName(true, plate->get_DevicePathName());
            });
        }
        if (chance(0.01)) hostCall("Acquisition_stop", [&] { plate->Acquisition_stop(); });
        if (chance(0.002)) hostCall("PlateDevicesRefresh", [&] { devices_->PlateDevicesRefresh(); });
    }

    // Often a plate whose replies are being lost or spoilt, so commands meet those faults.
    std::shared_ptr<ZEL_HID_PlateDevice> commandTarget(const std::vector<std::shared_ptr<ZEL_HID_PlateDevice>>& plates) {
        if (chance(0.5)) {
            for (const auto& plate : plates) {
                const Slot* slot = slotOf(text::narrow(plate->get_DevicePathName()));
                if (slot && (slot->fault == Fault::lostReplies || slot->fault == Fault::wrongEcho ||
                             slot->fault == Fault::foreignReports))
                    return plate;
            }
        }
        return plates[static_cast<std::size_t>(uniform(0, static_cast<int>(plates.size()) - 1))];
    }

    // A zeroing of so many samples (negative), a run of so many, or an open-ended run (0).
    std::int32_t randomRunLength() {
        const int kind = uniform(0, 3);
        if (kind == 0) return -uniform(10, 500);
        if (kind == 1) return uniform(10, 3'000);
        return 0;
    }

    void startRun(const std::shared_ptr<ZEL_HID_PlateDevice>& plate, std::int32_t length) {
        Slot* slot = slotOf(text::narrow(plate->get_DevicePathName()));
        if (!slot) return violation("a plate in the collection that is no plate of the soak");
        leaveUnread(*slot);
        slot->frames = FrameTrack{};
        ++result_.counts.runsStarted;
        hostCall("a run's start", [&] {
            if (length < 0)
                plate->Acquire_Zero(-length, true, 0, 0);
            else
                plate->Acquisition_start(length > 0 ? length : -1, -1, true, false, 0, 0);
        });
    }

    void stopEveryRun() {
        for (const auto& plate : devices_->get_Plates()->get_NewEnum())
            hostCall("Acquisition_stop", [&] { plate->Acquisition_stop(); });
    }

    void adviseNewPlates() {
        for (const auto& plate : devices_->get_Plates()->get_NewEnum()) {
            auto& sink = sinks_[plate.get()];
            if (sink && sink->refersTo(plate.get())) continue;
            sink = std::make_unique<PlateSink>(*this, plate, text::narrow(plate->get_DevicePathName()));
            plate->advise(sink.get());
        }
        std::erase_if(sinks_, [](const auto& entry) { return !entry.second->refersTo(entry.first); });
    }

    // A host's handler that keeps the thread now and then: frames queue up meanwhile.
    void maybeStall() {
        if (!chance(0.0002)) return;
        ++result_.counts.stalls;
        reports.Sleep(static_cast<std::uint32_t>(uniform(50, 1'500)));
    }

    // --- the memory at rest ------------------------------------------------------------------

    // The resident memory of a busy moment depends on what that moment holds (runs of different
    // lengths, queues, the allocator's free pages), and so does a quiet one: a plate keeps its
    // last run's samples for the host until the next run. Compared with another moment it
    // scatters by more than a leak of hours. So each sample is taken in the same state: every
    // plate plugged back without a fault, every run ended, then one short run of the same
    // length on every plate, so that each holds the same samples; no acquisition loop running,
    // the allocator's free pages given back. The schedule pauses meanwhile and goes on as before.
    enum class Rest { none, endingRuns, reopening, sameRuns };

    void comeToRest(Micros now) {
        nextMemorySample_ += options_.memorySampleEvery;
        rest_ = Rest::endingRuns;
        restingSince_ = now;
        for (Slot& slot : slots_) heal(slot);
        stopEveryRun();
    }

    void settle(Micros now) {
        adviseNewPlates();
        const bool atRest = acquisitions.depth() == 0 && !anyRunOn();
        const Micros rested = now - restingSince_;
        if (rested < kSettling || (!atRest && rested < kRestBound)) return;
        if (!atRest) violation("the plates did not come to rest within " + std::to_string(kRestBound / 1000) + " ms");
        if (rest_ == Rest::endingRuns) {
            // A plate opened again while its replies were lost stays uninitialised until the
            // host opens it once more.
            rest_ = Rest::reopening;
            restingSince_ = now;
            for (const auto& plate : devices_->get_Plates()->get_NewEnum())
                if (!plate->get_DeviceIsInitialized())
                    hostCall("opening again", [&] { plate->put_DevicePathName(true, plate->get_DevicePathName()); });
            return;
        }
        if (rest_ == Rest::reopening) {
            rest_ = Rest::sameRuns;
            restingSince_ = now;
            // Sized as it starts, a run's buffers are the same however far it got: stopped at
            // once, each run ends with its first sample, whatever the plate's rate.
            for (const auto& plate : devices_->get_Plates()->get_NewEnum())
                if (plate->get_DeviceIsInitialized()) startRun(plate, kRestRunSamples);
            stopEveryRun();
            return;
        }
        rest_ = Rest::none;
        releaseFreeMemory();
        sampleMemory();
    }

    bool anyRunOn() {
        const auto plates = devices_->get_Plates()->get_NewEnum();
        return std::any_of(plates.begin(), plates.end(), [](const auto& plate) { return plate->get_AcquisitionON(); });
    }

    void sampleMemory() {
        const auto resident = residentBytes();
        if (!resident) return;
        std::vector<std::int64_t>& samples = result_.residentBytes;
        samples.push_back(*resident);
        if (options_.onMemorySample) options_.onMemorySample(clock.now(), *resident);
        if (auto grown = memoryGrowthPast(samples, 0, options_.memoryGrowthBound)) violation(std::move(*grown));
    }

    // --- the end ---------------------------------------------------------------------------

    void healAndCompare() {
        for (Slot& slot : slots_) heal(slot);
        loop.runFor(millis(5'000));
        hostCall("PlateDevicesRefresh", [&] { devices_->PlateDevicesRefresh(); });
        std::map<std::string, std::string> serialOnBus;
        for (const sim::Device* device : bus.present())
            serialOnBus[device->options.path] = text::toUtf8(device->firmware->config().serialNumber);
        std::set<std::string> held;
        for (const auto& plate : devices_->get_Plates()->get_NewEnum()) {
            const std::string path = text::narrow(plate->get_DevicePathName());
            const std::string serial = text::toUtf8(plate->get_SerialNumber());
            held.insert(path);
            // A plate the host opened again while its replies were lost knows no serial number.
            if (!serial.empty() && serialOnBus.contains(path) && serial != serialOnBus[path])
                violation("the collection holds " + serial + " on the path of " + serialOnBus[path]);
        }
        std::set<std::string> onBus;
        for (const auto& entry : serialOnBus) onBus.insert(entry.first);
        std::vector<std::string> onlyHeld;
        std::vector<std::string> onlyOnBus;
        std::set_difference(held.begin(), held.end(), onBus.begin(), onBus.end(), std::back_inserter(onlyHeld));
        std::set_difference(onBus.begin(), onBus.end(), held.begin(), held.end(), std::back_inserter(onlyOnBus));
        for (const std::string& plate : onlyHeld) violation("the collection holds " + plate + ", which the bus has not");
        for (const std::string& plate : onlyOnBus) violation("the bus has " + plate + ", which the collection holds not");
    }

    // --- helpers ---------------------------------------------------------------------------

    template <typename Call>
    void hostCall(const char* what, Call call) {
        const Micros started = clock.now();
        try {
            call();
        } catch (const ComponentError&) {
            // Errors of the collection (a plate that went away) are the host's to take.
        }
        if (clock.now() - started > kCallBound)
            violation(std::string(what) + " took " + std::to_string((clock.now() - started) / 1000) +
                      " ms of virtual time");
        if (clock.now() > end_ + kHangGuard) silenceEveryPlate();
    }

    void silenceEveryPlate() {
        for (Slot& slot : slots_)
            if (sim::PlateFirmware* plate = firmware(slot)) plate->faults().silent = true;
    }

    void violation(std::string text) {
        if (result_.violations.size() < kMaxViolations)
            result_.violations.push_back("at " + std::to_string(clock.now() / 1000) + " ms: " + std::move(text));
    }

    bool chance(double p) { return std::bernoulli_distribution(p)(random_); }
    int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    SoakOptions options_;
    std::mt19937_64 random_;
    std::vector<Slot> slots_;
    std::map<const ZEL_HID_PlateDevice*, std::unique_ptr<PlateSink>> sinks_;
    std::unique_ptr<ZEL_HID_Devices> devices_;
    Micros end_;
    Micros nextMemorySample_ = clock.now() + options_.memorySampleEvery;
    Micros nextMinute_ = clock.now() + millis(60'000);
    Rest rest_ = Rest::none;
    Micros restingSince_ = 0;
    bool inTick_ = false;
    bool finished_ = false;
    SoakResult result_;
};

void PlateSink::SampleIn(std::int32_t, Channels3, Volts3) {
    if (const auto plate = plate_.lock()) soak_.delivered(path_, plate->frameSequence());
}
void PlateSink::ReadTimeout() { ++soak_.counts().readTimeouts; }
void PlateSink::WriteTimeout() { ++soak_.counts().writeTimeouts; }
void PlateSink::Removal() { ++soak_.counts().removals; }
void PlateSink::BufferOverRun(std::int32_t) { ++soak_.counts().bufferOverRuns; }

}  // namespace

SoakResult runFaultSoak(const SoakOptions& options) { return FaultSoak(options).run(); }

std::string describe(const SoakResult& result) {
    const SoakCounts& c = result.counts;
    std::ostringstream out;
    out << "seed " << result.seed << ", " << result.virtualTime / 1'000'000 << " s of virtual time\n"
        << "frames: " << c.framesRead << " read, " << c.framesDelivered << " delivered, " << c.framesSkippedInGaps
        << " skipped in sequence gaps, " << c.framesLeftByEndedRuns << " left by ended runs\n"
        << "schedule: " << c.runsStarted << " runs started, " << c.faultWindows << " fault windows (" << c.unplugs
        << " unplugs), " << c.garbageReports << " garbage and " << c.shortReports << " short reports, "
        << c.commandsDuringRuns << " commands during runs, " << c.stalls << " stalled handlers\n"
        << "events: " << c.readTimeouts << " ReadTimeout, " << c.writeTimeouts << " WriteTimeout, " << c.removals
        << " Removal, " << c.bufferOverRuns << " BufferOverRun\n";
    out << "held at the end: " << result.devicesKept << " devices on the bus, " << result.handleSlots
        << " handle slots; acquisition loops at most " << result.deepestLoops << " deep\n";
    describeMemorySamples(out, result.residentBytes);
    for (const std::string& v : result.violations) out << "VIOLATION " << v << '\n';
    return out.str();
}

}  // namespace ravurevare::soak
