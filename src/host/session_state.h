#pragma once
// What a ravurevare::Session holds: the system it runs on, the thread's acquisition loop, the
// device manager that opens the plates and follows their plug and play, the plates numbered in
// the order the session first saw them, and the samples of the run not yet read.

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "host/chosen_interfaces.h"
#include "host/host_system.h"
#include "host/plate_channel.h"
#include "manager/devices_events.h"
#include "manager/zel_hid_devices.h"
#include "plate/acquisition_loop.h"
#include "ravurevare/session.hpp"

namespace ravurevare {

struct Session::State final : private DevicesEvents {
    explicit State(const host::HostSystemOptions& options);
    ~State() override;

    host::HostSystem host;
    host::ChosenInterfaces chosen;  // the system as the manager sees it
    AcquisitionLoop acquisitions;
    ZEL_HID_Devices manager;
    std::vector<std::unique_ptr<Plate>> plates;  // plate n at n - 1
    bool opening = false;  // the session opens plates: what arrives now is no plug event
    OpenProgress openProgress;  // told of each plate the session's own open opens
    int openedNow = 0;

    std::vector<Plate*> run;
    bool started = false;  // a run was started: its samples may be read after its end
    services::Micros runStart = 0;
    std::deque<Sample> samples;

    std::vector<PlugEvent> plugEvents;

    // The plate the core object is, numbered now if the session has not seen it before.
    Plate& numbered(const host::PlatePtr& device);
    Plate* bySerial(const std::string& serialNumber);
    // Runs the session's work until `done` holds or the timeout has passed (none: no limit).
    void waitFor(const std::function<bool()>& done, std::optional<services::Micros> timeout);
    // The first failure of a plate of the run, or empty.
    std::string runFailure() const;

private:
    void PlateArrived(const std::u16string& path, const std::u16string& serialNumber) override;
    void PlateRemoved(const std::u16string& path, const std::u16string& serialNumber) override;
};

// The session's insides, for the C interface, the command-line tool and tests.
struct SessionAccess {
    static Session::State& state(Session& session) { return *session.state_; }
    static host::PlateChannel& channel(Plate& plate) { return *plate.channel_; }
    // Opens a session on a system set up as given (a simulated bus to look at, a reporter).
    static std::unique_ptr<Session> open(const host::HostSystemOptions& options);
};

}  // namespace ravurevare
