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
    if (!prv_Types.empty()) UpdatePlateList();
}

void ZEL_HID_Devices::PlateDevicesRefresh() { UpdatePlateList(); }

void ZEL_HID_Devices::PlateDevicesClose() {
    prv_Types.clear();
    UpdatePlateList();
}

void ZEL_HID_Devices::UpdatePlateList() {
    if (prv_UpdateBusy) return;
    const BusyFlag busy(prv_UpdateBusy);
    raise(&DevicesEvents::PlateListUpdateBegin);

    bool changed = false;
    std::int32_t hids = 0;
    if (prv_Types.empty()) {
        removeAllPlates(changed);
    } else {
        for (std::size_t t = 0; t < prv_Types.size(); ++t) {
            // A copy: an event handler may change the table while this type is handled.
            const PlateType type = prv_Types[t];
            hid::PathList found;
            const std::int32_t n =
                hid::FindHidDevices(env_.sys, type.vendorId, type.productId, type.versionNumber, found);
            hids += n;
            // Only the first n entries are paths: the list holds one empty string when n is 0.
            std::vector<std::u16string> paths;
            for (std::int32_t i = 0; i < n; ++i) paths.push_back(text::widen(found[static_cast<std::size_t>(i)]));
            const auto typeIndex = static_cast<std::int32_t>(t);
            addArrivals(typeIndex, type, paths, changed);
            removeVanished(typeIndex, paths, changed);
        }
        removeUnregistered(changed);
    }
    raise(&DevicesEvents::PlateListUpdateDone, prv_Plates->get_Count(), hids, changed);
}

void ZEL_HID_Devices::removeAllPlates(bool& changed) {
    // Without a registered type every plate goes, each raising its own Removal only.
    for (std::int32_t j = prv_Plates->get_Count(); j >= 1; --j) {
        prv_Plates->RemovePlate(j);
        changed = true;
    }
}

bool ZEL_HID_Devices::collectionHasPath(const std::u16string& path) const {
    for (std::int32_t j = 1; j <= prv_Plates->get_Count(); ++j)
        if (prv_Plates->get_Item(j)->get_DevicePathName(false) == path) return true;
    return false;
}

void ZEL_HID_Devices::addArrivals(std::int32_t typeIndex, PlateType type, const std::vector<std::u16string>& paths,
                                  bool& changed) {
    for (const std::u16string& path : paths) {
        // The whole collection: a plate found by an earlier type is not created twice.
        if (collectionHasPath(path)) continue;
        const std::u16string key =
            prv_Plates->AddPlate(path, typeIndex, type.vendorId, type.productId, type.versionNumber);
        if (text::toUpper(key) == kNotRespondingKey) {
            raise(&DevicesEvents::PlateNotResponding, path);
        } else {
            raise(&DevicesEvents::PlateArrived, path, key);
            changed = true;
        }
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

std::int32_t ZEL_HID_Devices::countMatchingInterfaces() {
    std::int32_t found = 0;
    for (const PlateType& type : prv_Types) {
        hid::PathList paths;
        found += hid::FindHidDevices(env_.sys, type.vendorId, type.productId, type.versionNumber, paths);
    }
    return found;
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
    // A notification that names no device interface counts nothing, so it updates the list only
    // when plates are held.
    const std::int32_t found = event.deviceType != 0 ? countMatchingInterfaces() : 0;
    if (found != prv_Plates->get_Count()) UpdatePlateList();
}

void ZEL_HID_Devices::prv_objTimer_Tick() {
    prv_objTimer->setEnabled(false);
    UpdatePlateList();
}

}  // namespace ravurevare
