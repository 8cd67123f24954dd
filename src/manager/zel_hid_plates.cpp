#include "manager/zel_hid_plates.h"

#include <algorithm>

#include "common/component_error.h"
#include "common/text.h"
#include "plate/acquisition_loop.h"
#include "plate/turn_taking_system_calls.h"

namespace ravurevare {

namespace {
constexpr char16_t kNotRespondingKey[] = u"TIMEOUT OCCURRED";
constexpr char16_t kGeneratedKeyPrefix[] = u"USB Device ";
// The only generated key that Item resolves: the first plate without a serial number.
constexpr char16_t kFirstUnnamedPlate[] = u"USB DEVICE 1";

ComponentError invalidKey() {
    return ComponentError(errors::kInvalidProcedureCall, "Invalid procedure call or argument");
}
ComponentError duplicateKey() {
    return ComponentError(errors::kDuplicateKey, "This key is already associated with an element of this collection");
}
}  // namespace

namespace {
// The collection's plates open together: they share a seam at which they take turns.
PlateEnvironment withTurnTaking(const PlateEnvironment& environment) {
    auto together = std::make_shared<TurnTakingSystemCalls>(environment.sys);
    return {*together, environment.loop, environment.acquisitions, environment.serviceRecordKeys, together};
}
}  // namespace

ZEL_HID_Plates::ZEL_HID_Plates(PlateEnvironment environment) : env_(withTurnTaking(environment)) {}

std::shared_ptr<ZEL_HID_Plates> ZEL_HID_Plates::create(PlateEnvironment environment) {
    return std::shared_ptr<ZEL_HID_Plates>(new ZEL_HID_Plates(environment));
}

ZEL_HID_Plates::~ZEL_HID_Plates() {
    for (std::int32_t position = get_Count(); position >= 1; --position) {
        try {
            RemovePlate(position);
        } catch (...) {
            // A release reports nothing; a message that failed while the plate was being removed
            // must not keep the remaining plates open.
        }
    }
    prv_Col.clear();
}

std::int32_t ZEL_HID_Plates::get_Count() const { return static_cast<std::int32_t>(prv_Col.size()); }

std::vector<ZEL_HID_Plates::PlatePtr> ZEL_HID_Plates::get_NewEnum() const {
    std::vector<PlatePtr> plates;
    plates.reserve(prv_Col.size());
    for (const Element& element : prv_Col) plates.push_back(element.plate);
    return plates;
}

ZEL_HID_Plates::PlatePtr ZEL_HID_Plates::get_Item(const Variant& vntIndexKey) const {
    if (!vntIndexKey.isNumeric()) return findSerialNumber(vntIndexKey.toString());
    if (vntIndexKey.toDouble() > get_Count()) return nullptr;
    if (vntIndexKey.isString()) {
        const Element* element = findKey(vntIndexKey.toString());
        if (!element) throw invalidKey();
        return element->plate;
    }
    const std::int32_t position = vntIndexKey.toInt32();
    if (position < 1) throw errors::subscriptOutOfRange();
    return prv_Col[static_cast<std::size_t>(position - 1)].plate;
}

const ZEL_HID_Plates::Element* ZEL_HID_Plates::findKey(const std::u16string& key) const {
    const std::u16string wanted = text::toUpper(key);
    for (const Element& element : prv_Col)
        if (text::toUpper(element.key) == wanted) return &element;
    return nullptr;
}

ZEL_HID_Plates::PlatePtr ZEL_HID_Plates::findSerialNumber(const std::u16string& text) const {
    const std::u16string wanted = text::toUpper(text);
    for (const Element& element : prv_Col) {
        const std::u16string serial = element.plate->get_SerialNumber();
        if (text::toUpper(serial) == wanted || (wanted == kFirstUnnamedPlate && serial.empty()))
            return element.plate;
    }
    return nullptr;
}

std::u16string ZEL_HID_Plates::generatedKey() const {
    // After removals the position a new plate takes can be a number an earlier plate already
    // carries in its key; the next free number keeps the update going instead of failing it.
    for (std::int32_t number = get_Count() + 1;; ++number) {
        std::u16string key = kGeneratedKeyPrefix + text::widen(std::to_string(number));
        if (!findKey(key)) return key;
    }
}

std::u16string ZEL_HID_Plates::AddPlate(const std::u16string& path, std::int32_t typeIndex, std::int32_t vendorId,
                                        std::int32_t productId, std::int32_t versionNumber) {
    return StorePlate(std::move(CreatePlates({path}).front()), typeIndex, vendorId, productId, versionNumber);
}

std::vector<ZEL_HID_Plates::PlatePtr> ZEL_HID_Plates::CreatePlates(const std::vector<std::u16string>& paths) {
    std::vector<PlatePtr> plates;
    std::vector<ZEL_HID_PlateDevice::PathAssignment> assignments;
    for (const std::u16string& path : paths) {
        plates.push_back(std::make_shared<ZEL_HID_PlateDevice>(env_));
        assignments.push_back({plates.back().get(), false, text::trimSpaces(path)});
    }
    ZEL_HID_PlateDevice::assignPaths(assignments);
    return plates;
}

std::u16string ZEL_HID_Plates::StorePlate(PlatePtr plate, std::int32_t typeIndex, std::int32_t vendorId,
                                          std::int32_t productId, std::int32_t versionNumber) {
    // An interface that would not open, or a plate that did not give its serial number, is not
    // taken in: its path stays free, so the next update tries it again. The plate is released
    // here and closes its device.
    if (!plate->get_DeviceIsOpen() || !plate->serialNumberRead()) return kNotRespondingKey;
    std::u16string key = text::trimSpaces(plate->get_SerialNumber());
    plate->put_DevType(typeIndex);
    plate->put_VID(vendorId);
    plate->put_PID(productId);
    plate->put_RID(versionNumber);

    if (key.empty()) {
        key = generatedKey();
    } else if (findKey(key)) {
        throw duplicateKey();
    }
    prv_Col.push_back({key, std::move(plate)});
    return key;
}

void ZEL_HID_Plates::RemovePlate(std::int32_t position) {
    if (position < 1 || position > get_Count()) return;
    // Held here: the plate must outlive its removal even when the element goes meanwhile.
    const PlatePtr plate = prv_Col[static_cast<std::size_t>(position - 1)].plate;
    plate->DeviceRemoved();
    // Events of other objects may run before the plate leaves the collection; a polling tick
    // among them waits until later, or its loop would run a whole acquisition inside this call.
    const AcquisitionLoop::Hold noAcquisitionLoop(env_.acquisitions);
    env_.loop.doEvents();
    std::erase_if(prv_Col, [&](const Element& element) { return element.plate == plate; });
}

}  // namespace ravurevare
