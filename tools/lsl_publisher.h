#pragma once
// Publishing plates as Lab Streaming Layer streams from the tool. The outlets live in a plugin
// built where liblsl is found; the tool loads it from beside itself (or from lib/ravurevare when
// installed) only when asked to publish, so that it runs, and its package installs, without
// liblsl.

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "services/clock.h"

struct ravurevare_lsl_plugin;

namespace ravurevare::tool {

struct PublishedPlate {
    std::string serial;
    double rateHz = 0;
    std::array<std::string, 3> labels{"force 0", "force 1", "force 2"};
    std::string unit = "calibration units";
    std::vector<std::pair<std::string, std::string>> facts{};
};

class LslPublisher {
public:
    // Throws ToolError when this build has no LSL support or liblsl cannot be loaded, saying how
    // to get it. Each plate's frames go out in chunks of `chunkSeconds` of its time; `hostNow`
    // is the host's clock read just now.
    LslPublisher(const std::string& prefix, double chunkSeconds, services::Micros hostNow);
    ~LslPublisher();
    LslPublisher(const LslPublisher&) = delete;
    LslPublisher& operator=(const LslPublisher&) = delete;

    // Returns the stream's name. Throws ToolError when the outlet cannot be made.
    std::string addPlate(const PublishedPlate& plate);
    // The frame of the plate added `plate`-th (from 0), at its place on the host's clock.
    void push(int plate, services::Micros hostTime, const std::array<float, 3>& forces);
    void flush();
    void mark(const std::string& text, services::Micros hostTime);
    // True once every stream (the plates' and the markers') has an inlet; false when `seconds`
    // passed first.
    bool waitForInlets(double seconds);

private:
    struct Library;
    std::unique_ptr<Library> library_;
    const ravurevare_lsl_plugin* plugin_ = nullptr;
    void* publisher_ = nullptr;
    std::string prefix_;
};

}  // namespace ravurevare::tool
