#pragma once
// The device manager, the one class a host creates. It keeps a table of registered plate types
// (vendor ID, product ID, version number; version 0 = any), owns the collection of open plates,
// and keeps that collection in step with the plates plugged in: when the host asks, and when the
// system reports that a device arrived or went away. Each pass over the list is one list update,
// reported through DevicesEvents.
//
// Nothing here is re-entered while it runs: plate creation and removal let pending messages
// through, and a list update asked for meanwhile (from a notification, a timer tick or a host
// call) returns at once without events. It is remembered, and one more update follows when the
// system's list changed while the first one ran.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/component_error.h"
#include "common/plate_vendor_id.h"
#include "common/variant.h"
#include "manager/devices_events.h"
#include "manager/zel_hid_plates.h"
#include "plate/plate_environment.h"
#include "services/device_notifier.h"
#include "services/timer.h"

namespace ravurevare {

struct DevicesTestAccess;

class ZEL_HID_Devices {
public:
    // Creates the list timer (never enabled by the manager), the empty collection and the
    // notification object, and switches notifications on.
    explicit ZEL_HID_Devices(PlateEnvironment environment);
    // Switches notifications off, lets go of the collection (whose own release removes its plates
    // unless a host still holds it), then of the timer.
    ~ZEL_HID_Devices();
    ZEL_HID_Devices(const ZEL_HID_Devices&) = delete;
    ZEL_HID_Devices& operator=(const ZEL_HID_Devices&) = delete;

    // Event sinks, as connection points allow several. A sink must stay alive while advised.
    void advise(DevicesEvents* sink);
    void unadvise(DevicesEvents* sink);

    // The same collection every time.
    std::shared_ptr<ZEL_HID_Plates> get_Plates() const { return prv_Plates; }

    // Registers the type (VersionNumber converted as automation converts to a 16-bit integer,
    // failing with overflow or type mismatch before anything changes) unless the vendor or
    // product is 0, then updates the list when any type is registered.
    void PlateDevicesOpen(std::int16_t VendorID = PlateVendorID, std::int16_t ProductID = 1,
                          const Variant& VersionNumber = Variant(std::int16_t{0}));
    void PlateDevicesRefresh();
    // Empties the type table and updates the list, which takes every plate out.
    void PlateDevicesClose();
    // Adds a type to the table without updating the list. A zero vendor or product, or a type
    // already registered, changes nothing.
    void PlateDevicesRegister(std::int16_t VendorID = PlateVendorID, std::int16_t ProductID = 1,
                              std::int16_t VersionNumber = 0);

private:
    friend struct DevicesTestAccess;

    // One registered type; its index in the table is the DevType of the plates found for it.
    struct PlateType {
        std::int16_t vendorId;
        std::int16_t productId;
        std::int16_t versionNumber;
        friend bool operator==(const PlateType&, const PlateType&) = default;
    };

    // What discovery found for each registered type, in registration order; nothing for a type
    // whose device list could not be had.
    using PathLists = std::vector<std::optional<std::vector<std::u16string>>>;

    // Runs list updates, one more after each during which an update was asked for and the system's
    // list changed. Returns the duplicate-key error met meanwhile, for a host's call to raise.
    std::optional<ComponentError> UpdatePlateList();
    // One list update; returns what it found.
    PathLists runUpdate(std::optional<ComponentError>& duplicate);
    // The host's calls: an update, then the duplicate-key error that it may have met.
    void updateForHost();
    void removeAllPlates(bool& changed);
    void addArrivals(std::int32_t typeIndex, PlateType type, const std::vector<std::u16string>& paths,
                     bool& changed, std::optional<ComponentError>& duplicate);
    // Stores and reports a new plate; one that is not stored is reported as not responding.
    void storeAndReport(const std::u16string& path, ZEL_HID_Plates::PlatePtr plate, std::int32_t typeIndex,
                        PlateType type, bool& changed, std::optional<ComponentError>& duplicate);
    void removeVanished(std::int32_t typeIndex, const std::vector<std::u16string>& paths, bool& changed);
    void removeUnregistered(bool& changed);
    // Reads the plate's path and serial number, takes it out and reports it.
    void removeAndReport(std::int32_t position, bool& changed);
    // The position of the plate that holds the path, or 0.
    std::int32_t positionOfPath(const std::u16string& path) const;
    std::optional<std::vector<std::u16string>> findPaths(PlateType type);
    PathLists findAllPaths();
    // True when the system's list no longer matches the collection: a path that no plate holds,
    // a plate whose path is gone, or a plate whose device was unplugged and plugged again.
    bool listDiffersFromCollection(bool countInterfaces);
    bool listChangedSince(const PathLists& seen);
    bool anyPlateReplugged(const std::vector<std::u16string>& present) const;
    // The plate is open on a device that has since been unplugged.
    bool lostItsDevice(const ZEL_HID_PlateDevice& plate) const;

    void prv_ObjSysInfo_DeviceArrival(const services::DeviceEvent& event);
    void prv_ObjSysInfo_DeviceRemoveComplete(const services::DeviceEvent& event);
    void handleDeviceNotification(bool arrival, const services::DeviceEvent& event);
    void prv_objTimer_Tick();

    template <typename Method, typename... Args>
    void raise(Method method, const Args&... args) {
        const auto sinks = sinks_;  // a handler may advise or unadvise
        for (DevicesEvents* sink : sinks) (sink->*method)(args...);
    }

    PlateEnvironment env_;
    std::vector<DevicesEvents*> sinks_;
    std::vector<PlateType> prv_Types;
    bool prv_LastWasArrival = false;
    std::int32_t prv_LastDeviceID = 0;
    std::unique_ptr<services::Timer> prv_objTimer;
    std::shared_ptr<ZEL_HID_Plates> prv_Plates;
    std::unique_ptr<services::DeviceNotifier> prv_ObjSysInfo;
    bool prv_UpdateBusy = false;
    // An update was asked for while one ran.
    bool prv_UpdateRequested = false;
};

}  // namespace ravurevare
