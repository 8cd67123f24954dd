// The Lab Streaming Layer plugin: the outlets behind the plain C table the tool loads.

#include <lsl_cpp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lsl_outlets/marker_outlet.h"
#include "lsl_outlets/plate_outlet.h"
#include "lsl_outlets/plugin_abi.h"

namespace ravurevare::lsl_outlets {
namespace {

// Member order matters: clock is built before markers, which keeps a reference to it. plates is
// destroyed first, markers next and clock last, so every outlet goes before the bridge it refers
// to.
struct Publisher {
    Publisher(const char* prefix, const char* markerSourceId, double chunkSeconds, services::Micros hostNow)
        : prefix(prefix), chunkSeconds(chunkSeconds), clock(hostNow), markers(prefix, markerSourceId, clock) {}
    std::string prefix;
    double chunkSeconds;
    ClockBridge clock;
    MarkerOutlet markers;
    std::vector<std::unique_ptr<PlateOutlet>> plates;
};

// snprintf cuts the message to fit the buffer with its terminator. A null or zero-size buffer gets
// nothing.
void say(const std::exception& e, char* error, std::size_t size) {
    if (error != nullptr && size > 0) std::snprintf(error, size, "%s", e.what());
}

void* open(const char* prefix, const char* markerSourceId, double chunkSeconds, std::int64_t hostNow, char* error,
           std::size_t size) {
    try {
        // A failure to create the marker outlet becomes a null return with the message. The caller
        // owns the result until close deletes it.
        return new Publisher(prefix, markerSourceId, chunkSeconds, hostNow);
    } catch (const std::exception& e) {
        say(e, error, size);
        return nullptr;
    }
}

int addPlate(void* publisher, const ravurevare_lsl_plate* plate, char* error, std::size_t size) {
    auto& p = *static_cast<Publisher*>(publisher);
    try {
        PlateStream stream{.prefix = p.prefix, .serial = plate->serial, .rateHz = plate->rate_hz,
                           .labels = {plate->labels[0], plate->labels[1], plate->labels[2]}, .unit = plate->unit};
        // Facts are read in key/value pairs until a null key or value. A null list means no facts.
        for (const char* const* f = plate->facts; f != nullptr && f[0] != nullptr && f[1] != nullptr; f += 2)
            stream.facts.emplace_back(f[0], f[1]);
        p.plates.push_back(std::make_unique<PlateOutlet>(stream, p.clock, p.chunkSeconds));
        // Plates are numbered in the order added, from 0, and push takes this number.
        return static_cast<int>(p.plates.size() - 1);
    } catch (const std::exception& e) {
        say(e, error, size);
        return -1;
    }
}

void push(void* publisher, int plate, std::int64_t hostTime, const float forces[3]) {
    auto& p = *static_cast<Publisher*>(publisher);
    // at checks the number and throws for one outside the plates added.
    p.plates.at(static_cast<std::size_t>(plate))->push(hostTime, {forces[0], forces[1], forces[2]});
}

void flush(void* publisher) {
    for (auto& plate : static_cast<Publisher*>(publisher)->plates) plate->flush();
}

void mark(void* publisher, const char* text, std::int64_t hostTime) {
    static_cast<Publisher*>(publisher)->markers.mark(text, hostTime);
}

int waitForInlets(void* publisher, double seconds) {
    auto& p = *static_cast<Publisher*>(publisher);
    // One deadline is shared by every stream: with 5 s in all, if the first plate takes 3 s, the
    // next waits at most 2 s. Once the time is gone, each wait gets 0.
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    const auto left = [&] {
        return std::max(0.0, std::chrono::duration<double>(until - std::chrono::steady_clock::now()).count());
    };
    for (auto& plate : p.plates)
        if (!plate->waitForConsumers(left())) return 0;
    return p.markers.waitForConsumers(left()) ? 1 : 0;
}

// liblsl sends from threads of its own and drops what an outlet still holds when the outlet goes:
// without a pause the last chunk (up to a chunk's length of frames) may never reach an inlet.
// liblsl tells nothing of its queues, so the outlets stay this long when an inlet is connected.
constexpr auto kLastChunkLinger = std::chrono::milliseconds(500);

void close(void* publisher) {
    auto* p = static_cast<Publisher*>(publisher);
    // Partial chunks go to liblsl before the pause, so they can be sent during it.
    flush(publisher);
    // Only the plates' consumers decide the pause. A marker inlet alone does not keep the outlets.
    if (std::any_of(p->plates.begin(), p->plates.end(), [](const auto& plate) { return plate->hasConsumers(); }))
        std::this_thread::sleep_for(kLastChunkLinger);
    delete p;
}

}  // namespace
}  // namespace ravurevare::lsl_outlets

extern "C" __attribute__((visibility("default"))) const ravurevare_lsl_plugin* ravurevare_lsl_plugin_v2() {
    using namespace ravurevare::lsl_outlets;
    // Both are static, so they are built once, and the table and its version string stay valid for
    // the rest of the program. The order of the functions must match the fields of
    // ravurevare_lsl_plugin.
    static const std::string version = ::lsl::library_info();
    static const ravurevare_lsl_plugin table{version.c_str(), open, addPlate, push, flush, mark, waitForInlets, close};
    return &table;
}
