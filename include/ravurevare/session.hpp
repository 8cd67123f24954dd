#pragma once
// A session: the plates one host works with, on the thread that made it. It finds the plates
// attached without opening them, opens all or some, numbers them once (a plate keeps its number
// for the session's life, across removal and return), zeroes them, and runs acquisitions on any
// of them at their own rates, started on one USB frame. Samples are pulled with read(), which
// does the component's work on the caller's thread while it waits: no message loop is needed.
//
//     ravurevare::Session session({.simulatedPlates = 2});
//     auto plates = session.open();
//     session.zero(plates, 500);
//     for (const auto& s : session.record(plates, 1.0)) use(s.plate, s.deviceTime, s.forces);
//
// Every failure throws ravurevare::Error.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "ravurevare/error.hpp"
#include "ravurevare/plate.hpp"
#include "ravurevare/records.hpp"

namespace ravurevare {

struct SessionOptions {
    int simulatedPlates = 0;    // 0: the real plates; 1 to 16: that many simulated ones
    bool virtualClock = false;  // time passes only while the session waits (tests)
};

// Plates to open, by serial number or path; both empty: every plate attached.
struct PlateSelection {
    std::vector<std::string> serialNumbers;
    std::vector<std::string> paths;
};

enum class ZeroKeep { InMemory, Stored };

// Told as each plate opens: how many are open so far and the last one's serial number.
using OpenProgress = std::function<void(int opened, const std::string& serialNumber)>;
// Takes one sample of a run; false: enough for now.
using SampleTaker = std::function<bool(const Sample& sample)>;
// Told a few times a second while a zeroing run goes on: the time run and the run's length.
// Returning false stops the plates, and zero() throws Error (State).
using ZeroProgress = std::function<bool(std::chrono::microseconds run, std::chrono::microseconds length)>;

class Session {
public:
    // Throws Error (System) when the plates cannot be reached at all.
    explicit Session(const SessionOptions& options = {});
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The plates of the plates' vendor attached now. Sends nothing to any plate.
    std::vector<AttachedPlate> attached();

    // Opens the plates (about a second, together) and returns the chosen ones in the order found.
    // Plates chosen by path alone are the only ones opened (the others are neither opened nor
    // powered, also when plugged in again); a choice by serial number opens them all, since a
    // serial number is read from an open plate. A chosen plate that is not there throws Error
    // (NotFound).
    std::vector<Plate*> open(const PlateSelection& selection = {}, const OpenProgress& progress = {});
    // The plates the session has opened, removed ones included, by number.
    std::vector<Plate*> plates();
    Plate& plate(int number);
    Plate& plateBySerial(const std::string& serialNumber);

    // Zeroes the plates together, unloaded: `samples` samples each at its own rate. The averages
    // become each plate's zero set, kept in memory or also stored in the plate.
    std::vector<ZeroResult> zero(const std::vector<Plate*>& plates, std::int32_t samples,
                                 ZeroKeep keep = ZeroKeep::InMemory, const ZeroProgress& progress = {});

    // Starts the plates on one USB frame; samples come from about 0.2 s later on.
    RunStart start(const std::vector<Plate*>& plates);
    // Waits up to `timeout` until the buffer is full, then fills it with the oldest samples of
    // every plate of the run in the order they arrived; returns how many. A plate that failed
    // throws Error (Plate) once the samples before its failure are read. Samples left at stop()
    // stay readable until the next start.
    std::size_t read(std::span<Sample> buffer, std::chrono::milliseconds timeout);
    // Hands every sample to `take` as soon as it is placed, in the order they arrived, until
    // `take` returns false or no sample came for `idle`; returns how many it took. Unlike the
    // read into a buffer it does not end while samples flow, so the plates are served without a
    // break (a host that records or shows them live). An exception of `take` ends it and is
    // thrown on; a plate that failed throws Error (Plate) as read() does.
    std::size_t read(const SampleTaker& take, std::chrono::milliseconds idle);
    void stop();
    bool running() const;

    // Start, read `seconds` of every plate (rate x seconds samples each, each plate at its own
    // rate), stop.
    std::vector<Sample> record(const std::vector<Plate*>& plates, double seconds);
    // The samples record() gives: each plate's rate times the length.
    std::int64_t recordLength(const std::vector<Plate*>& plates, double seconds);

    // Lets the system's plug and play reach the session and returns what came and went since
    // the last poll. A plate that arrives is opened and numbered (its old number if it was here
    // before).
    std::vector<PlugEvent> poll();

    struct State;

private:
    friend struct SessionAccess;
    explicit Session(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace ravurevare
