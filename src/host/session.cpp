// ravurevare::Session: finding and opening plates, zeroing, runs and plug and play.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <numeric>

#include "common/text.h"
#include "host/attached_plates.h"
#include "host/host_errors.h"
#include "host/plates_together.h"
#include "host/session_state.h"
#include "common/plate_vendor_id.h"

namespace ravurevare {

namespace {
// Beyond a run's own length: the start frame ahead, the plates' first frames, room to spare. A
// plate that falls silent ends its run earlier by itself (3.1 s).
constexpr services::Micros kRunMargin = services::millis(10000);
// How often a zeroing run tells its progress.
constexpr services::Micros kZeroProgressInterval = services::millis(200);

// Turns the public options into the host's, refusing a simulated plate count outside 0 to 16.
host::HostSystemOptions systemOptions(const SessionOptions& options) {
    if (options.simulatedPlates < 0 || options.simulatedPlates > 16)
        throw Error(ErrorCategory::Argument, "simulatedPlates must be 0 to 16");
    host::HostSystemOptions system;
    system.simulatedPlates = options.simulatedPlates;
    system.virtualClock = options.virtualClock;
    return system;
}

host::PlateChannel& channelOf(Plate* plate) { return SessionAccess::channel(*plate); }

std::vector<host::PlatePtr> devicesOf(const std::vector<Plate*>& plates) {
    std::vector<host::PlatePtr> devices;
    for (Plate* plate : plates) devices.push_back(channelOf(plate).device());
    return devices;
}

// Rounds up to whole microseconds: 0.0000015 s gives 2, so a wait is never shorter than asked.
services::Micros seconds(double s) { return static_cast<services::Micros>(std::ceil(s * 1e6)); }
}  // namespace

// --- State -----------------------------------------------------------------------------------

Session::State::State(const host::HostSystemOptions& options)
    : host(options), chosen(host.system()), acquisitions(chosen, host.loop()),
      manager(PlateEnvironment{chosen, host.loop(), acquisitions}) {
    // From here plug events reach PlateArrived and PlateRemoved, which read plates, opening and
    // plugEvents.
    manager.advise(this);
}

// The order matters: the run is stopped while the plates are still open, the listener is removed
// before plates is cleared so no plug event reaches plates while they are destroyed, and the
// channels leave their objects before the component closes them.
Session::State::~State() {
    // A destructor must not throw: a stop or a close that fails leaves the plates to the
    // component's own clean-up, which stops and powers down every plate it still reaches.
    try {
        if (!run.empty()) host::stopTogether(host.loop(), devicesOf(run));
    } catch (...) {
    }
    manager.unadvise(this);
    plates.clear();
    try {
        manager.PlateDevicesClose();
    } catch (...) {
    }
}

// A device already held returns its plate; a known nonempty serial number means the plate came
// back, so its channel takes the new object and keeps its number; otherwise the plate gets the
// next number, 1 for the first, so numbers follow the order plates were first seen.
Plate& Session::State::numbered(const host::PlatePtr& device) {
    const std::string serial = text::toUtf8(device->get_SerialNumber());
    for (const auto& plate : plates) {
        host::PlateChannel& channel = SessionAccess::channel(*plate);
        if (channel.device() == device) return *plate;
        if (!serial.empty() && channel.serialNumber() == serial) {
            channel.attach(device);
            return *plate;
        }
    }
    const int number = static_cast<int>(plates.size()) + 1;
    plates.push_back(std::unique_ptr<Plate>(new Plate(std::make_unique<host::PlateChannel>(number, device))));
    return *plates.back();
}

// Returns null when no plate has that serial number; plateBySerial turns that into an error.
Plate* Session::State::bySerial(const std::string& serialNumber) {
    for (const auto& plate : plates)
        if (SessionAccess::channel(*plate).serialNumber() == serialNumber) return plate.get();
    return nullptr;
}

// The timeout goes from microseconds to whole milliseconds, clamped to 0 to the 32-bit maximum:
// 250500 µs gives 250 ms. Without a timeout the loop's deadline is the largest time, so it runs
// until wait.over() is true.
void Session::State::waitFor(const std::function<bool()>& done, std::optional<services::Micros> timeout) {
    std::optional<std::uint32_t> timeoutMs;
    if (timeout)
        timeoutMs = static_cast<std::uint32_t>(
            std::clamp<services::Micros>(*timeout / 1000, 0, std::numeric_limits<std::int32_t>::max()));
    AcquisitionLoop::HostWait wait(acquisitions, done, timeoutMs);
    auto& loop = host.loop();
    const services::Micros deadline = timeoutMs ? loop.clock().now() + services::millis(*timeoutMs)
                                                : std::numeric_limits<services::Micros>::max();
    host::translated([&] { loop.runUntil([&] { return wait.over(); }, deadline); });
}

// The first failure in run order, or empty when every plate of the run is well.
std::string Session::State::runFailure() const {
    for (Plate* plate : run)
        if (const std::string& why = SessionAccess::channel(*plate).failure(); !why.empty()) return why;
    return {};
}

// During Session::open the event only advances the open progress count; outside it, a plug event
// names the plate by the number numbered gives it.
void Session::State::PlateArrived(const std::u16string& path, const std::u16string& serialNumber) {
    if (opening) {  // the session's own open, not a plug event
        if (openProgress) openProgress(++openedNow, text::toUtf8(serialNumber));
        return;
    }
    for (const auto& device : manager.get_Plates()->get_NewEnum()) {
        if (device->get_DevicePathName() != path) continue;
        const Plate& plate = numbered(device);
        plugEvents.push_back({PlugEvent::Kind::Arrived, plate.number(), text::toUtf8(path), text::toUtf8(serialNumber)});
    }
}

// Matches by serial number, or by path when the event brings none, and leaves the plate and its
// number in place so a return can reuse them.
void Session::State::PlateRemoved(const std::u16string& path, const std::u16string& serialNumber) {
    const std::string serial = text::toUtf8(serialNumber);
    for (const auto& plate : plates) {
        const host::PlateChannel& channel = SessionAccess::channel(*plate);
        const bool same = serial.empty() ? channel.device()->get_DevicePathName() == path : channel.serialNumber() == serial;
        if (same) plugEvents.push_back({PlugEvent::Kind::Removed, plate->number(), text::toUtf8(path), serial});
    }
}

// Exceptions from building the state are translated into the library's errors.
std::unique_ptr<Session> SessionAccess::open(const host::HostSystemOptions& options) {
    return std::unique_ptr<Session>(new Session(host::translated([&] { return std::make_unique<Session::State>(options); })));
}

// --- Session ---------------------------------------------------------------------------------

Session::Session(const SessionOptions& options)
    : state_(host::translated([&] { return std::make_unique<State>(systemOptions(options)); })) {}

Session::Session(std::unique_ptr<State> state) : state_(std::move(state)) {}

Session::~Session() = default;

// Asks the host's system calls directly, without opening any plate or touching the session's
// plates.
std::vector<AttachedPlate> Session::attached() {
    return host::attachedPlates(state_->host.system(), static_cast<std::uint16_t>(PlateVendorID), 1);
}

std::vector<Plate*> Session::open(const PlateSelection& selection, const OpenProgress& progress) {
    State& s = *state_;
    // Opening would replace the core objects while the run's channels still take their samples.
    if (!s.run.empty()) throw Error(ErrorCategory::State, "cannot open plates while a run goes on");
    // Plates chosen by path alone are the only ones opened; a serial number is known only once
    // a plate is open, so a choice by serial number opens them all.
    if (selection.serialNumbers.empty() && !selection.paths.empty())
        s.chosen.choose({selection.paths.begin(), selection.paths.end()});
    else
        s.chosen.chooseAll();
    // From here to opened(), plug events count as progress of this open, not as arrivals; opened()
    // is also called on the error path so a failed open leaves later plug events reported.
    s.opening = true;
    s.openProgress = progress;
    s.openedNow = 0;
    const auto opened = [&s] {
        s.opening = false;
        s.openProgress = nullptr;
    };
    try {
        host::translated([&] { s.manager.PlateDevicesOpen(); });
    } catch (...) {
        opened();
        throw;
    }
    opened();
    std::vector<Plate*> found;
    // Every open plate gets its number, even when the selection keeps only some of them.
    for (const auto& device : s.manager.get_Plates()->get_NewEnum()) found.push_back(&s.numbered(device));
    if (selection.serialNumbers.empty() && selection.paths.empty()) return found;

    std::vector<Plate*> chosen;
    // The first plate that matches is taken; a plate named both by serial number and by path
    // appears once, in the order first named, and a name matching no plate throws NotFound.
    const auto choose = [&](const auto& matches, const std::string& what) {
        const auto it = std::find_if(found.begin(), found.end(), matches);
        if (it == found.end()) throw Error(ErrorCategory::NotFound, "no plate with " + what);
        if (std::find(chosen.begin(), chosen.end(), *it) == chosen.end()) chosen.push_back(*it);
    };
    for (const auto& serial : selection.serialNumbers)
        choose([&](Plate* p) { return channelOf(p).serialNumber() == serial; }, "serial number \"" + serial + "\"");
    for (const auto& path : selection.paths)
        choose([&](Plate* p) { return p->identity().path == path; }, "path \"" + path + "\"");
    return chosen;
}

std::vector<Plate*> Session::plates() {
    std::vector<Plate*> all;
    for (const auto& plate : state_->plates) all.push_back(plate.get());
    return all;
}

Plate& Session::plate(int number) {
    // Plate numbers start at 1 and have no gaps, so number n is at index n - 1.
    if (number < 1 || number > static_cast<int>(state_->plates.size()))
        throw Error(ErrorCategory::NotFound, "no plate number " + std::to_string(number) + " (the session has " +
                                                 std::to_string(state_->plates.size()) + ")");
    return *state_->plates[static_cast<std::size_t>(number - 1)];
}

Plate& Session::plateBySerial(const std::string& serialNumber) {
    if (Plate* plate = state_->bySerial(serialNumber)) return *plate;
    throw Error(ErrorCategory::NotFound, "no plate with serial number \"" + serialNumber + "\"");
}

namespace {
// The plates, each once, all of this session's.
std::vector<Plate*> distinctPlates(const std::vector<std::unique_ptr<Plate>>& own, const std::vector<Plate*>& plates) {
    // Duplicates keep their first place: {p2, p1, p2} becomes {p2, p1}.
    if (plates.empty()) throw Error(ErrorCategory::Argument, "no plate given");
    std::vector<Plate*> distinct;
    for (Plate* plate : plates) {
        const bool ours = std::any_of(own.begin(), own.end(), [&](const auto& p) { return p.get() == plate; });
        if (!ours) throw Error(ErrorCategory::Argument, "a plate of another session");
        if (std::find(distinct.begin(), distinct.end(), plate) == distinct.end()) distinct.push_back(plate);
    }
    return distinct;
}
}  // namespace

std::vector<ZeroResult> Session::zero(const std::vector<Plate*>& given, std::int32_t samples, ZeroKeep keep,
                                     const ZeroProgress& progress) {
    State& s = *state_;
    const std::vector<Plate*> plates = distinctPlates(s.plates, given);
    // Every plate is checked to be idle before any zeroing starts, so a refused plate leaves all
    // of them untouched.
    if (samples < 1) throw Error(ErrorCategory::Argument, "samples must be at least 1");
    services::Micros longest = 0;
    for (Plate* plate : plates) {
        ZEL_HID_PlateDevice& device = channelOf(plate).idle("zero");
        // Example: 500 samples at 1000 Hz gives 500000 µs; the slowest plate sets the deadline,
        // which adds kRunMargin.
        longest = std::max(longest, seconds(samples / static_cast<double>(device.get_AD_Frequency(false))));
    }
    // Each start clears the channel's failure and old result, so settled reads only this zeroing
    // run.
    for (Plate* plate : plates) channelOf(plate).beginZero(samples);
    const auto failure = [&] {
        for (Plate* plate : plates)
            if (const std::string& why = channelOf(plate).failure(); !why.empty()) return why;
        return std::string();
    };
    const auto settled = [&] {
        return !failure().empty() ||
               std::all_of(plates.begin(), plates.end(), [](Plate* p) { return channelOf(p).zeroResult().has_value(); });
    };
    const services::Clock& clock = s.host.clock();
    const services::Micros begin = clock.now();
    const services::Micros deadline = begin + longest + kRunMargin;
    // With progress the wait is cut into 200 ms slices, so the callback is asked about five times
    // a second; a false answer stops every plate and throws State.
    for (services::Micros now = begin; !settled() && now < deadline; now = clock.now()) {
        s.waitFor(settled, progress ? std::min(kZeroProgressInterval, deadline - now) : deadline - now);
        if (progress && !settled() &&
            !progress(std::chrono::microseconds(clock.now() - begin), std::chrono::microseconds(longest))) {
            host::translated([&] { host::stopTogether(s.host.loop(), devicesOf(plates)); });
            throw Error(ErrorCategory::State, "zeroing was stopped");
        }
    }
    // A failure on any plate stops all of them, including those that finished.
    if (!settled() || !failure().empty()) {
        host::translated([&] { host::stopTogether(s.host.loop(), devicesOf(plates)); });
        const std::string why = failure();
        throw Error(ErrorCategory::Plate, why.empty() ? "the plates did not finish zeroing in time" : why + " while zeroing");
    }
    std::vector<ZeroResult> results;
    // Results follow the order of the distinct plates, and each plate's zero is the rounded
    // average of its run.
    for (Plate* plate : plates) {
        results.push_back(*channelOf(plate).zeroResult());
        if (keep == ZeroKeep::Stored)
            plate->storeZero(results.back().zero());
        else
            plate->useZero(results.back().zero());
    }
    // Zeroed unloaded: from now on simulated plates carry their known load.
    s.host.plateLoaded();
    return results;
}

RunStart Session::start(const std::vector<Plate*>& given) {
    State& s = *state_;
    // A second start would overwrite run, and the plates of the first run would keep streaming.
    if (!s.run.empty()) throw Error(ErrorCategory::State, "a run goes on already");
    const std::vector<Plate*> plates = distinctPlates(s.plates, given);
    // Every plate is checked before any is started, so a refused plate starts none.
    for (Plate* plate : plates) channelOf(plate).idle("start");
    // Samples left unread from an earlier run are dropped here, not at stop.
    s.samples.clear();
    const services::Micros start = host::translated([&] { return host::startTogether(devicesOf(plates), s.host.clock()); });
    // run is set before begin so that stop(), called on a failure at the start, stops these
    // plates.
    s.run = plates;
    s.started = true;
    s.runStart = start;
    for (Plate* plate : plates)
        channelOf(plate).begin(s.host.clock(), start, [&s](const Sample& sample) { s.samples.push_back(sample); });
    if (const std::string why = s.runFailure(); !why.empty()) {
        stop();
        throw Error(ErrorCategory::Plate, why + " at the start");
    }
    const auto calendarNow = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    // Converts the start frame's clock time to calendar time: a start 260000 µs ahead of the
    // clock's now is reported as the calendar now plus 260000 µs.
    return RunStart{calendarNow.count() + (start - s.host.clock().now())};
}

std::size_t Session::read(std::span<Sample> buffer, std::chrono::milliseconds timeout) {
    State& s = *state_;
    if (!s.started) throw Error(ErrorCategory::State, "no run: start one first");
    if (timeout.count() < 0) throw Error(ErrorCategory::Argument, "the timeout must not be negative");
    // Waits for a full buffer, not the first sample, unless a plate fails earlier.
    const auto ready = [&] { return s.samples.size() >= buffer.size() || !s.runFailure().empty(); };
    // After stop, samples left over are still read without waiting.
    if (!s.run.empty() && !ready()) s.waitFor(ready, std::chrono::duration_cast<std::chrono::microseconds>(timeout).count());
    const std::size_t n = std::min(buffer.size(), s.samples.size());
    std::copy_n(s.samples.begin(), n, buffer.begin());
    s.samples.erase(s.samples.begin(), s.samples.begin() + static_cast<std::ptrdiff_t>(n));
    // Queued samples are handed out before a failure is thrown, so a failed run loses none that
    // arrived; an empty buffer never throws it.
    if (n == 0 && !buffer.empty())
        if (const std::string why = s.runFailure(); !why.empty()) throw Error(ErrorCategory::Plate, why);
    return n;
}

std::size_t Session::read(const SampleTaker& take, std::chrono::milliseconds idle) {
    State& s = *state_;
    if (!s.started) throw Error(ErrorCategory::State, "no run: start one first");
    if (idle.count() < 0) throw Error(ErrorCategory::Argument, "the idle time must not be negative");
    const services::Clock& clock = s.host.clock();
    std::size_t taken = 0;
    bool more = true;
    std::exception_ptr takeError;
    services::Micros last = clock.now();
    // Asked by the component after every pass over the plates, inside its loop: nothing may be
    // thrown through it.
    const auto over = [&] {
        const std::size_t takenBefore = taken;
        while (more && !takeError && !s.samples.empty()) {
            const Sample sample = s.samples.front();
            s.samples.pop_front();
            ++taken;
            try {
                more = take(sample);
            } catch (...) {
                takeError = std::current_exception();
            }
        }
        // One clock reading a pass, not one a sample: the idle time counts from the last take.
        if (taken != takenBefore) last = clock.now();
        // Example: with an idle time of 100 ms the wait ends once 100 ms pass without a new
        // sample, or at once on a failure.
        return !more || takeError || !s.runFailure().empty() ||
               clock.now() - last >= std::chrono::duration_cast<std::chrono::microseconds>(idle).count();
    };
    // Without a run over() is called once, so the taker gets only the samples already queued.
    if (!s.run.empty())
        s.waitFor(over, std::nullopt);
    else
        over();
    if (takeError) std::rethrow_exception(takeError);
    // A taker that returned false ends the call without the failure, even if nothing was taken.
    if (taken == 0 && more)
        if (const std::string why = s.runFailure(); !why.empty()) throw Error(ErrorCategory::Plate, why);
    return taken;
}

void Session::stop() {
    State& s = *state_;
    if (s.run.empty()) return;
    // run is emptied before the stop, so running() is false from here and the destructor does not
    // stop these plates again; clear() leaves the moved-from vector empty.
    const std::vector<Plate*> run = std::move(s.run);
    s.run.clear();
    host::translated([&] { host::stopTogether(s.host.loop(), devicesOf(run)); });
    for (Plate* plate : run) channelOf(plate).end();
}

bool Session::running() const { return !state_->run.empty(); }

namespace {
// Each plate's own number of frames in a recording: its rate times the length.
std::vector<std::int64_t> framesIn(const std::vector<Plate*>& plates, double length) {
    // The !(length > 0) form also refuses NaN. Example: 1000 Hz for 2.5 s gives 2500 frames; a
    // very short length still gives at least 1.
    if (!(length > 0) || length > 1e7) throw Error(ErrorCategory::Argument, "the length must be a positive number of seconds");
    std::vector<std::int64_t> frames;
    for (Plate* plate : plates) {
        const double rate = channelOf(plate).idle("record").get_AD_Frequency(false);
        frames.push_back(std::max<std::int64_t>(1, std::llround(rate * length)));
    }
    return frames;
}
}  // namespace

// Checks the plates and length as record does, without starting anything; the sum is the number of
// samples record returns.
std::int64_t Session::recordLength(const std::vector<Plate*>& given, double length) {
    const std::vector<std::int64_t> frames = framesIn(distinctPlates(state_->plates, given), length);
    return std::accumulate(frames.begin(), frames.end(), std::int64_t{0});
}

std::vector<Sample> Session::record(const std::vector<Plate*>& given, double length) {
    State& s = *state_;
    const std::vector<Plate*> plates = distinctPlates(s.plates, given);
    const std::vector<std::int64_t> frames = framesIn(plates, length);
    // start throws if a run goes on, so record never mixes its samples with another run's.
    start(plates);
    const auto complete = [&] {
        for (std::size_t i = 0; i < plates.size(); ++i)
            if (channelOf(plates[i]).lastFrame() < frames[i] - 1) return false;
        return true;
    };
    try {
        s.waitFor([&] { return complete() || !s.runFailure().empty(); }, seconds(length) + kRunMargin);
    } catch (...) {
        stop();
        throw;
    }
    // Both are read before stop, which ends the channels' timelines and may deliver more samples.
    const std::string failure = s.runFailure();
    const bool done = complete();
    stop();
    if (!failure.empty()) throw Error(ErrorCategory::Plate, failure);
    if (!done) throw Error(ErrorCategory::Plate, "the plates did not send their samples in time");
    std::vector<Sample> recorded;
    for (const Sample& sample : s.samples) {
        const auto at = std::find_if(plates.begin(), plates.end(), [&](Plate* p) { return p->number() == sample.plate; });
        // Frames past each plate's own count, from the time between completion and stop, are left
        // out; the samples are cleared either way.
        if (sample.frame < frames[static_cast<std::size_t>(at - plates.begin())]) recorded.push_back(sample);
    }
    s.samples.clear();
    return recorded;
}

std::vector<PlugEvent> Session::poll() {
    State& s = *state_;
    // Runs only what is due at the clock's current time, without waiting, then hands over the plug
    // events gathered since the last poll.
    host::translated([&] { s.host.loop().runUntil(s.host.loop().clock().now()); });
    return std::exchange(s.plugEvents, {});
}

}  // namespace ravurevare
