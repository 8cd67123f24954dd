#pragma once
// The collection of open plates that the device manager fills and empties during its list
// updates and that hosts read through the manager's Plates property. Plates are kept in the
// order they were added (positions from 1) under unique keys compared without regard to letter
// case: the serial number read at creation, or "USB Device n" for a plate without one.
//
// Plates are handed out as shared pointers: a host may keep a plate after it has left the
// collection, as an automation host keeps its reference. Hosts cannot create a collection: the
// manager creates its own, and only the manager adds and removes plates.
//
// The failures of an automation collection are kept, with their automation numbers: a position
// below 1 fails with 9 "Subscript out of range", a numeric string that is not a key with
// 5 "Invalid procedure call or argument", a key that is taken with 457.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/variant.h"
#include "plate/plate_environment.h"
#include "plate/zel_hid_plate_device.h"

namespace ravurevare {

class ZEL_HID_Devices;
struct PlatesTestAccess;

namespace errors {
inline constexpr std::int32_t kInvalidProcedureCall = 5;
inline constexpr std::int32_t kDuplicateKey = 457;
}  // namespace errors

class ZEL_HID_Plates {
public:
    using PlatePtr = std::shared_ptr<ZEL_HID_PlateDevice>;

    // Takes every plate still held through its removal (it closes and raises Removal), the last
    // position first.
    ~ZEL_HID_Plates();
    ZEL_HID_Plates(const ZEL_HID_Plates&) = delete;
    ZEL_HID_Plates& operator=(const ZEL_HID_Plates&) = delete;

    // A number is a position; a string a serial number (any letter case; "USB Device 1" finds
    // the first plate without one). A numeric string counts as a number when comparing with
    // Count and is then looked up as a key. Null when no plate fits or a number exceeds Count.
    PlatePtr get_Item(const Variant& vntIndexKey) const;
    // The plates in position order, as they are now.
    std::vector<PlatePtr> get_NewEnum() const;
    std::int32_t get_Count() const;

private:
    friend class ZEL_HID_Devices;
    friend struct PlatesTestAccess;

    explicit ZEL_HID_Plates(PlateEnvironment environment);
    static std::shared_ptr<ZEL_HID_Plates> create(PlateEnvironment environment);

    // Creates a plate for the path, opens and initialises it, stamps it with its type and stores
    // it under its serial number: CreatePlates and StorePlate for one path.
    std::u16string AddPlate(const std::u16string& path, std::int32_t typeIndex, std::int32_t vendorId,
                            std::int32_t productId, std::int32_t versionNumber);
    // A plate for each path, opened and initialised together (their power-on ramps overlap), in
    // the order of the paths.
    std::vector<PlatePtr> CreatePlates(const std::vector<std::u16string>& paths);
    // Stamps the plate with its type and stores it under its serial number. Returns the key, or
    // "TIMEOUT OCCURRED" for a plate that was not stored because its device did not open or its
    // serial number could not be read. A serial number that is already a key fails with 457
    // and stores nothing.
    std::u16string StorePlate(PlatePtr plate, std::int32_t typeIndex, std::int32_t vendorId, std::int32_t productId,
                              std::int32_t versionNumber);
    // Runs the plate's removal, lets the pending messages run once, and takes it out. The
    // manager removes by position only.
    void RemovePlate(std::int32_t position);

    struct Element {
        std::u16string key;
        PlatePtr plate;
    };
    const Element* findKey(const std::u16string& key) const;
    PlatePtr findSerialNumber(const std::u16string& text) const;
    // "USB Device " and the position the plate takes, or the next number that is no key yet.
    std::u16string generatedKey() const;

    PlateEnvironment env_;
    std::vector<Element> prv_Col;
};

}  // namespace ravurevare
