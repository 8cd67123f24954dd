#pragma once
// The seam's backend over the simulated bus. It behaves as the Windows HID stack does where the
// transport can tell: interface paths from the device installation functions, one input queue
// per open handle that keeps the newest reports when it overflows, overlapped transfers that
// complete through their event, cancellation, and the last error after every call.
//
// Time comes from the clock it is given. On the virtual clock a wait moves the clock straight to
// the moment the awaited report leaves the plate, or to the timeout.
//
// A call costs the same however many plates are plugged in: it brings up to date only the
// devices it touches (the handle's device, or the devices whose transfers a wait watches), and
// a device's reports stay in its firmware until then.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/interface_lists.h"
#include "platform/sim/report_ring.h"
#include "platform/system_calls.h"
#include "services/clock.h"
#include "sim/sim_bus.h"

namespace ravurevare::platform {

struct SimSystemOptions {
    double dateAtStart = 46023.5;           // automation date at clock time 0 (2026-01-01 12:00)
    std::uint32_t timeGetTimeAtStart = 0;   // millisecond clock at clock time 0
    std::uint32_t defaultInputBuffers = 32; // queue depth of a newly opened handle
};

class SimSystemCalls final : public SystemCalls {
public:
    // Receives what a message box would show.
    using Reporter = std::function<void(const std::string& caption, const std::string& text)>;

    SimSystemCalls(sim::SimBus& bus, services::Clock& clock, SimSystemOptions options = {});
    ~SimSystemCalls() override;

    void setReporter(Reporter reporter) { reporter_ = std::move(reporter); }

    // Sets the local date and time (Now) forward or, with negative days, back, as a change of
    // daylight-saving time does; the other clocks go on unchanged.
    void shiftDate(double days) { options_.dateAtStart += days; }

    // The input queue depth of an open handle (0 for an unknown handle).
    std::uint32_t inputBuffers(Handle file) const;
    // Slots of the handle table, open or closed: the most objects ever open at once.
    std::size_t handleSlots() const { return objects_.size(); }

    Guid HidD_GetHidGuid() override;
    bool HidD_GetAttributes(Handle device, HidAttributes& attributes) override;
    bool HidD_GetNumInputBuffers(Handle device, std::uint32_t& numberBuffers) override;
    bool HidD_SetNumInputBuffers(Handle device, std::uint32_t numberBuffers) override;
    DevInfoList SetupDiGetClassDevsA(const Guid& classGuid, std::uint32_t flags) override;
    bool SetupDiEnumDeviceInterfaces(DevInfoList list, const Guid& interfaceClassGuid,
                                     std::uint32_t memberIndex,
                                     DeviceInterfaceData& interfaceData) override;
    bool SetupDiGetDeviceInterfaceDetailA(DevInfoList list, const DeviceInterfaceData& interfaceData,
                                          std::uint8_t* detail, std::uint32_t detailSize,
                                          std::uint32_t* requiredSize, DevInfoData* deviceInfo) override;
    bool SetupDiDestroyDeviceInfoList(DevInfoList list) override;
    Handle CreateFileA(const std::string& fileName, std::uint32_t desiredAccess, std::uint32_t shareMode,
                       std::uint32_t creationDisposition, std::uint32_t flagsAndAttributes) override;
    bool CloseHandle(Handle handle) override;
    Handle CreateEventA(bool manualReset, bool initialState, const std::string& name) override;
    bool ResetEvent(Handle event) override;
    bool WriteFile(Handle file, const std::uint8_t* buffer, std::uint32_t bytesToWrite,
                   std::uint32_t* bytesWritten, Overlapped* overlapped) override;
    bool ReadFile(Handle file, std::uint8_t* buffer, std::uint32_t bytesToRead, std::uint32_t* bytesRead,
                  Overlapped* overlapped) override;
    std::uint32_t WaitForSingleObject(Handle object, std::uint32_t milliseconds) override;
    std::uint32_t WaitForMultipleObjects(std::uint32_t count, const Handle* objects,
                                         std::uint32_t milliseconds) override;
    bool GetOverlappedResult(Handle file, Overlapped& overlapped, std::uint32_t& bytesTransferred,
                             bool wait) override;
    bool CancelIo(Handle file) override;
    std::uint32_t FormatMessageA(std::uint32_t flags, std::uint32_t messageId, std::uint32_t languageId,
                                 char* buffer, std::uint32_t size) override;
    std::uint32_t GetLastError() override { return lastError_; }
    void Sleep(std::uint32_t milliseconds) override;
    std::uint32_t timeGetTime() override;
    int MessageBoxA(const std::string& text, const std::string& caption, std::uint32_t type) override;
    double Now() override;
    // The simulation's clock: reports are stamped with the time they left the plate.
    std::int64_t monotonicMicros() override { return clock_.now(); }

private:
    // Handles index a flat table (files and events share one numbering, as on Windows) whose
    // closed slots are reused, the longest closed first, so that the table grows only to the
    // objects open at once; a transfer's record sits in a pool and its Overlapped record keeps the
    // pool index, so no call searches or allocates once the pool has grown to the transfers in
    // flight.
    struct File {
        sim::Device* device = nullptr;
        bool overlapped = false;
        std::uint32_t inputBuffers = 0;
        ReportRing queue;
        std::vector<std::uint32_t> transfers;  // pool indices, in the order they started
    };
    struct Event {
        bool signalled = false;
        std::vector<std::uint32_t> transfers;  // pool indices of the transfers that signal it
    };
    struct Object {
        enum class Kind { closed, file, event } kind = Kind::closed;
        File file;
        Event event;
    };
    struct Transfer {
        Overlapped* overlapped = nullptr;  // null: the pool slot is free
        Handle file = kInvalidHandle;
        sim::Device* device = nullptr;  // the file's, kept here for the waits
        Handle event = 0;
        bool isRead = false;
        std::uint8_t* buffer = nullptr;
        std::uint32_t size = 0;
        bool done = false;
        bool succeeded = false;
        std::uint32_t transferred = 0;
        std::uint32_t error = 0;
    };

    bool fail(std::uint32_t error);
    Handle newHandle(Object::Kind kind);
    Object* object(Handle handle);
    const Object* object(Handle handle) const;
    File* openFile(Handle file);
    Event* openEvent(Handle event);
    const Event* openEvent(Handle event) const;
    void signal(Handle event);
    // Brings a device's queues and pending transfers up to the clock's present. Only the devices
    // that a call touches are brought up: the others wait, their reports queued in the firmware.
    void settle(sim::Device& device) {
        // A present device whose plate sends nothing by now has nothing to bring up: its pending
        // reads wait on empty queues, since a read that finds a queued report takes it at once.
        // This keeps a wait on many plates cheap: only the plates whose time has come cost.
        if (device.present && !(device.firmware && device.firmware->sendsBy(clock_.now()))) return;
        bringUp(device);
    }
    // settle's work: the reports due go to the queues, and the transfers they end complete.
    void bringUp(sim::Device& device);
    // Every device with a transfer pending.
    void settlePending();
    // The devices of the transfers that the events wait for.
    void settleWaited(std::uint32_t count, const Handle* objects);
    void deliverReports(sim::Device& device, sim::Micros until);
    void takeFromQueue(File& file, std::uint8_t* buffer, std::uint32_t size, std::uint32_t& transferred,
                       Overlapped* overlapped);
    void finish(Transfer& transfer, bool succeeded, std::uint32_t error);
    void startTransfer(Overlapped& overlapped, Handle file, bool isRead, std::uint8_t* buffer, std::uint32_t size);
    Transfer* transferOf(const Overlapped& overlapped);
    void release(std::uint32_t index);
    // When a pending transfer could complete; sim::kNever if it cannot.
    sim::Micros completionTime(const Transfer& transfer);
    // Index of the lowest signalled event among the objects, if any.
    std::optional<std::uint32_t> firstSignalled(std::uint32_t count, const Handle* objects) const;
    // When the earliest pending transfer on any of the events could complete; sim::kNever if none
    // can.
    sim::Micros earliestCompletion(std::uint32_t count, const Handle* objects);
    void advanceTo(sim::Micros when);

    sim::SimBus& bus_;
    services::Clock& clock_;
    SimSystemOptions options_;
    Reporter reporter_;
    std::vector<Object> objects_;
    std::deque<std::size_t> closedSlots_;
    InterfaceLists lists_;
    std::vector<Transfer> transfers_;
    std::vector<std::uint32_t> freeTransfers_;
    std::uint32_t lastError_ = 0;
};

}  // namespace ravurevare::platform
