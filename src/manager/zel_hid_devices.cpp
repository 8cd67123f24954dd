#include "manager/zel_hid_devices.h"

#include <algorithm>

#include "common/text.h"
#include "transport/hid_discovery.h"

namespace ravurevare {

namespace hid = HID_USB_Functions;

namespace {
constexpr char16_t kNotRespondingKey[] = u"TIMEOUT OCCURRED";

// Clears the update's busy flag however the update ends: an error that ends one early must not
// keep every later update from running.
class BusyFlag {
public:
    explicit BusyFlag(bool& busy) : busy_(busy) { busy_ = true; }
    ~BusyFlag() { busy_ = false; }
    BusyFlag(const BusyFlag&) = delete;
    BusyFlag& operator=(const BusyFlag&) = delete;

private:
    bool& busy_;
};

// Every path of the lists once, sorted; nothing when a list could not be had.
std::optional<std::vector<std::u16string>> pathSet(
    const std::vector<std::optional<std::vector<std::u16string>>>& lists) {
    std::vector<std::u16string> set;
    for (const auto& list : lists) {
        if (!list) return std::nullopt;
        set.insert(set.end(), list->begin(), list->end());
    }
    std::sort(set.begin(), set.end());
    set.erase(std::unique(set.begin(), set.end()), set.end());
    return set;
}
}  // namespace

ZEL_HID_Devices::ZEL_HID_Devices(PlateEnvironment environment)
    : env_(environment),
      prv_objTimer(env_.loop.createTimer([this] { prv_objTimer_Tick(); })),
      prv_Plates(ZEL_HID_Plates::create(environment)) {
    prv_ObjSysInfo = env_.loop.createDeviceNotifier(
        {[this](const services::DeviceEvent& event) { prv_ObjSysInfo_DeviceArrival(event); },
         [this](const services::DeviceEvent& event) { prv_ObjSysInfo_DeviceRemoveComplete(event); }});
    prv_ObjSysInfo->setNotificationsOn(true);
}

ZEL_HID_Devices::~ZEL_HID_Devices() {
    prv_ObjSysInfo->setNotificationsOn(false);
    prv_ObjSysInfo.reset();
    prv_Plates.reset();
    prv_objTimer->setEnabled(false);
    prv_objTimer.reset();
    prv_Types.clear();
}

void ZEL_HID_Devices::advise(DevicesEvents* sink) {
    if (sink && std::find(sinks_.begin(), sinks_.end(), sink) == sinks_.end()) sinks_.push_back(sink);
}

void ZEL_HID_Devices::unadvise(DevicesEvents* sink) { std::erase(sinks_, sink); }

void ZEL_HID_Devices::PlateDevicesRegister(std::int16_t VendorID, std::int16_t ProductID, std::int16_t VersionNumber) {
    if (VendorID == 0 || ProductID == 0) return;
    const PlateType type{VendorID, ProductID, VersionNumber};
    if (std::find(prv_Types.begin(), prv_Types.end(), type) != prv_Types.end()) return;
    prv_Types.push_back(type);
}

void ZEL_HID_Devices::PlateDevicesOpen(std::int16_t VendorID, std::int16_t ProductID, const Variant& VersionNumber) {
    if (VendorID != 0 && ProductID != 0) PlateDevicesRegister(VendorID, ProductID, VersionNumber.toInt16());
    if (!prv_Types.empty()) updateForHost();
}

void ZEL_HID_Devices::PlateDevicesRefresh() { updateForHost(); }

void ZEL_HID_Devices::PlateDevicesClose() {
    prv_Types.clear();
    updateForHost();
}

void ZEL_HID_Devices::updateForHost() {
    // Two plates with one serial number stop no update, but the host's call still learns of it.
    // An update started by a notification or a tick has no caller to tell.
    if (const auto duplicate = UpdatePlateList()) throw *duplicate;
}

std::optional<ComponentError> ZEL_HID_Devices::UpdatePlateList() {
    if (prv_UpdateBusy) {
        // So that a plate plugged while the running update lets messages through is not lost.
        prv_UpdateRequested = true;
        return std::nullopt;
    }
    std::optional<ComponentError> duplicate;
    for (;;) {
        prv_UpdateRequested = false;
        const PathLists seen = runUpdate(duplicate);
        if (!prv_UpdateRequested || !listChangedSince(seen)) return duplicate;
    }
}

ZEL_HID_Devices::PathLists ZEL_HID_Devices::runUpdate(std::optional<ComponentError>& duplicate) {
    const BusyFlag busy(prv_UpdateBusy);
    raise(&DevicesEvents::PlateListUpdateBegin);

    bool changed = false;
    std::int32_t hids = 0;
    PathLists seen;
    if (prv_Types.empty()) {
        removeAllPlates(changed);
    } else {
        for (std::size_t t = 0; t < prv_Types.size(); ++t) {
            // A copy: an event handler may change the table while this type is handled.
            const PlateType type = prv_Types[t];
            const auto paths = findPaths(type);
            seen.push_back(paths);
            // A list the system failed to give tells nothing: this type's plates stay as they are.
            if (!paths) continue;
            hids += static_cast<std::int32_t>(paths->size());
            const auto typeIndex = static_cast<std::int32_t>(t);
            addArrivals(typeIndex, type, *paths, changed, duplicate);
            removeVanished(typeIndex, *paths, changed);
        }
        removeUnregistered(changed);
    }
    raise(&DevicesEvents::PlateListUpdateDone, prv_Plates->get_Count(), hids, changed);
    return seen;
}

void ZEL_HID_Devices::removeAllPlates(bool& changed) {
    // Without a registered type every plate goes, each raising its own Removal only.
    for (std::int32_t j = prv_Plates->get_Count(); j >= 1; --j) {
        prv_Plates->RemovePlate(j);
        changed = true;
    }
}

std::int32_t ZEL_HID_Devices::positionOfPath(const std::u16string& path) const {
    for (std::int32_t j = 1; j <= prv_Plates->get_Count(); ++j)
        if (prv_Plates->get_Item(j)->get_DevicePathName(false) == path) return j;
    return 0;
}

void ZEL_HID_Devices::addArrivals(std::int32_t typeIndex, PlateType type, const std::vector<std::u16string>& paths,
                                  bool& changed, std::optional<ComponentError>& duplicate) {
    std::vector<std::u16string> newPaths;
    for (const std::u16string& path : paths) {
        // The whole collection: a plate found by an earlier type is not created twice.
        if (const std::int32_t position = positionOfPath(path)) {
            if (!lostItsDevice(*prv_Plates->get_Item(position))) continue;
            // Unplugged and plugged in again since the last update: the plate held is gone, and
            // the device now on its path is opened afresh, whichever plate it is.
            removeAndReport(position, changed);
        }
        newPaths.push_back(path);
    }
    if (newPaths.empty()) return;
    auto plates = prv_Plates->CreatePlates(newPaths);
    for (std::size_t i = 0; i < newPaths.size(); ++i)
        storeAndReport(newPaths[i], std::move(plates[i]), typeIndex, type, changed, duplicate);
}

void ZEL_HID_Devices::storeAndReport(const std::u16string& path, ZEL_HID_Plates::PlatePtr plate,
                                     std::int32_t typeIndex, PlateType type, bool& changed,
                                     std::optional<ComponentError>& duplicate) {
    std::u16string key;
    try {
        key = prv_Plates->StorePlate(std::move(plate), typeIndex, type.vendorId, type.productId, type.versionNumber);
    } catch (const ComponentError& error) {
        if (error.number() != errors::kDuplicateKey) throw;
        duplicate = error;
        key = kNotRespondingKey;
    }
    if (text::toUpper(key) == kNotRespondingKey) {
        raise(&DevicesEvents::PlateNotResponding, path);
    } else {
        raise(&DevicesEvents::PlateArrived, path, key);
        changed = true;
    }
}

void ZEL_HID_Devices::removeVanished(std::int32_t typeIndex, const std::vector<std::u16string>& paths,
                                     bool& changed) {
    for (std::int32_t j = prv_Plates->get_Count(); j >= 1; --j) {
        const auto plate = prv_Plates->get_Item(j);
        if (plate->get_DevType() != typeIndex) continue;
        if (std::find(paths.begin(), paths.end(), plate->get_DevicePathName(false)) != paths.end()) continue;
        removeAndReport(j, changed);
    }
}

void ZEL_HID_Devices::removeUnregistered(bool& changed) {
    const auto registered = static_cast<std::int32_t>(prv_Types.size());
    for (std::int32_t j = prv_Plates->get_Count(); j >= 1; --j)
        if (prv_Plates->get_Item(j)->get_DevType() >= registered) removeAndReport(j, changed);
}

void ZEL_HID_Devices::removeAndReport(std::int32_t position, bool& changed) {
    const auto plate = prv_Plates->get_Item(position);
    const std::u16string path = plate->get_DevicePathName(false);
    const std::u16string serialNumber = plate->get_SerialNumber();
    prv_Plates->RemovePlate(position);
    raise(&DevicesEvents::PlateRemoved, path, serialNumber);
    changed = true;
}

std::optional<std::vector<std::u16string>> ZEL_HID_Devices::findPaths(PlateType type) {
    const auto found = hid::FindMatchingPaths(env_.sys, type.vendorId, type.productId, type.versionNumber);
    if (!found) return std::nullopt;
    std::vector<std::u16string> paths;
    for (const std::string& path : *found) paths.push_back(text::widen(path));
    return paths;
}

ZEL_HID_Devices::PathLists ZEL_HID_Devices::findAllPaths() {
    PathLists lists;
    for (const PlateType& type : prv_Types) lists.push_back(findPaths(type));
    return lists;
}

bool ZEL_HID_Devices::lostItsDevice(const ZEL_HID_PlateDevice& plate) const {
    return plate.get_DeviceIsOpen() && !hid::HidDeviceIsConnected(env_.sys, plate.get_HID());
}

bool ZEL_HID_Devices::anyPlateReplugged(const std::vector<std::u16string>& present) const {
    for (const auto& plate : prv_Plates->get_NewEnum()) {
        const bool listed = std::binary_search(present.begin(), present.end(), plate->get_DevicePathName(false));
        if (listed && lostItsDevice(*plate)) return true;
    }
    return false;
}

bool ZEL_HID_Devices::listDiffersFromCollection(bool countInterfaces) {
    // A notification that names no device interface counts nothing.
    const auto present = pathSet(countInterfaces ? findAllPaths() : PathLists{});
    // A list the system failed to give tells nothing of what changed.
    if (!present) return false;
    std::vector<std::u16string> held;
    for (const auto& plate : prv_Plates->get_NewEnum()) held.push_back(plate->get_DevicePathName(false));
    std::sort(held.begin(), held.end());
    return *present != held || anyPlateReplugged(*present);
}

bool ZEL_HID_Devices::listChangedSince(const PathLists& seen) {
    const PathLists now = findAllPaths();
    if (now != seen) return true;
    const auto present = pathSet(now);
    return present && anyPlateReplugged(*present);
}

void ZEL_HID_Devices::prv_ObjSysInfo_DeviceArrival(const services::DeviceEvent& event) {
    handleDeviceNotification(true, event);
}

void ZEL_HID_Devices::prv_ObjSysInfo_DeviceRemoveComplete(const services::DeviceEvent& event) {
    handleDeviceNotification(false, event);
}

void ZEL_HID_Devices::handleDeviceNotification(bool arrival, const services::DeviceEvent& event) {
    // The system may report one change more than once.
    if (prv_LastWasArrival == arrival && prv_LastDeviceID == event.deviceId) return;
    prv_LastWasArrival = arrival;
    prv_LastDeviceID = event.deviceId;
    // The sets of paths, not their numbers: a plate swapped for another changes no count.
    if (listDiffersFromCollection(event.deviceType != 0)) UpdatePlateList();
}

void ZEL_HID_Devices::prv_objTimer_Tick() {
    prv_objTimer->setEnabled(false);
    UpdatePlateList();
}

}  // namespace ravurevare
