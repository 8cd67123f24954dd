#pragma once
// A C-interface session: the system it runs on (real or simulated plates), the device manager
// that found its plates, and the acquisition they run together. It does the component's work on
// the calling thread while a call waits, and only then.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capi/plate_samples.h"
#include "host/host_system.h"
#include "manager/zel_hid_devices.h"
#include "plate/acquisition_loop.h"

namespace ravurevare::capi {

// Where a read copies its samples: each array holds samplesPerPlate rows per plate, any may be
// null.
struct SampleArrays {
    std::int32_t* counts = nullptr;
    float* volts = nullptr;
    float* forces = nullptr;
    std::int32_t* sequence = nullptr;
    std::int32_t* flags = nullptr;
};

}  // namespace ravurevare::capi

struct ravurevare_session final {
    // Opens every plate found. Throws host::HostSystemError when the plates cannot be reached.
    explicit ravurevare_session(const ravurevare::host::HostSystemOptions& options);
    ~ravurevare_session();
    ravurevare_session(const ravurevare_session&) = delete;
    ravurevare_session& operator=(const ravurevare_session&) = delete;

    // Throws InterfaceError when called from another thread than the one that opened it.
    void checkThread() const;

    int plateCount() const { return static_cast<int>(plates_.size()); }
    ravurevare_plate& plateAt(int position);
    ravurevare_plate& plateBySerial(const std::string& serialNumber);

    void zero(std::int32_t samples, bool store);
    void start();
    // Returns the samples copied per plate.
    std::int32_t read(std::int32_t samplesPerPlate, std::optional<std::uint32_t> timeoutMs,
                      const ravurevare::capi::SampleArrays& out);
    void stop();
    std::int32_t record(std::int32_t samplesPerPlate, const ravurevare::capi::SampleArrays& out);

    bool running() const { return running_; }

private:
    std::vector<ravurevare::host::PlatePtr> devices() const;
    // The first failure of any plate, or empty.
    std::string failure() const;
    void requireIdle(const char* what) const;
    // Runs the session's work until `done` holds or `timeoutMs` has passed.
    void waitFor(const std::function<bool()>& done, std::optional<std::uint32_t> timeoutMs);

    const std::thread::id owner_ = std::this_thread::get_id();
    ravurevare::host::HostSystem host_;
    ravurevare::AcquisitionLoop acquisitions_;
    ravurevare::ZEL_HID_Devices manager_;
    std::vector<std::unique_ptr<ravurevare_plate>> plates_;
    bool running_ = false;
};
