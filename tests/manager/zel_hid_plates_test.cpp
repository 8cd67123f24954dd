// The plates collection: what Item finds for positions, numeric strings and serial numbers, how
// plates are stored, removed and released.

#include "manager/zel_hid_plates.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "manager/manager_fixture.h"

namespace ravurevare {

// Stands in for the manager, the collection's only other user.
struct PlatesTestAccess {
    static std::shared_ptr<ZEL_HID_Plates> create(PlateEnvironment environment) {
        return ZEL_HID_Plates::create(environment);
    }
    static std::u16string AddPlate(ZEL_HID_Plates& plates, const std::string& path, std::int32_t typeIndex = 0,
                                   std::int32_t vendorId = 0x2B9F, std::int32_t productId = 1,
                                   std::int32_t versionNumber = 0) {
        return plates.AddPlate(text::widen(path), typeIndex, vendorId, productId, versionNumber);
    }
    static void RemovePlate(ZEL_HID_Plates& plates, std::int32_t position) { plates.RemovePlate(position); }
};

namespace testing {
namespace {

using ::testing::ElementsAre;

class PlatesTest : public ManagerFixture {
protected:
    // Plugs a plate and adds it; returns the key it got.
    std::string add(std::u16string serial) {
        return utf8(PlatesTestAccess::AddPlate(*plates, plug(std::move(serial))));
    }
    std::string serialOf(const ZEL_HID_Plates::PlatePtr& plate) {
        return plate ? utf8(plate->get_SerialNumber()) : "null";
    }
    void expectError(const Variant& index, std::int32_t number) {
        try {
            plates->get_Item(index);
            ADD_FAILURE() << "no error for " << utf8(index.toString());
        } catch (const ComponentError& e) {
            EXPECT_EQ(e.number(), number) << utf8(index.toString());
        }
    }

    std::shared_ptr<ZEL_HID_Plates> plates = PlatesTestAccess::create(PlateEnvironment{sys, loop, acquisitions});
};

TEST_F(PlatesTest, ItemFindsPositionsAndSerialNumbersInAnyCase) {
    EXPECT_EQ(add(u"A1"), "A1");
    EXPECT_EQ(add(u"B2"), "B2");
    EXPECT_EQ(add(u"C3"), "C3");

    EXPECT_EQ(plates->get_Count(), 3);
    EXPECT_EQ(serialOf(plates->get_Item(2)), "B2");
    EXPECT_EQ(plates->get_Item(u"b2"), plates->get_Item(2));
    EXPECT_EQ(serialOf(plates->get_Item(2.5)), "B2");  // positions round half to even
    EXPECT_EQ(serialOf(plates->get_Item(4)), "null");
    EXPECT_EQ(serialOf(plates->get_Item(u"D4")), "null");
    std::vector<std::string> order;
    for (const auto& plate : plates->get_NewEnum()) order.push_back(serialOf(plate));
    EXPECT_THAT(order, ElementsAre("A1", "B2", "C3"));

    expectError(0, errors::kSubscriptOutOfRange);
    expectError(-1.0, errors::kSubscriptOutOfRange);
    expectError(u"2", errors::kInvalidProcedureCall);  // numeric, not above Count, but no such key
    EXPECT_EQ(serialOf(plates->get_Item(u" 7 ")), "null");
}

TEST_F(PlatesTest, NumericSerialNumbersAreKeysOnlyUpToCount) {
    add(u"10023");
    EXPECT_EQ(serialOf(plates->get_Item(u"10023")), "null");  // numeric and above Count

    add(u"2");
    EXPECT_EQ(serialOf(plates->get_Item(u"2")), "2");      // a numeric string is a key
    EXPECT_EQ(serialOf(plates->get_Item(2)), "2");
    EXPECT_EQ(serialOf(plates->get_Item(1)), "10023");     // a number is a position
}

TEST_F(PlatesTest, PlatesWithoutSerialNumberGetGeneratedKeys) {
    EXPECT_EQ(add(u""), "USB Device 1");
    EXPECT_EQ(add(u""), "USB Device 2");
    EXPECT_EQ(plates->get_Count(), 2);
    EXPECT_EQ(plates->get_Item(u"usb device 1"), plates->get_Item(1));
    // Only the first plate without a serial number can be found by text.
    EXPECT_EQ(serialOf(plates->get_Item(u"USB Device 2")), "null");
}

TEST_F(PlatesTest, AddPlateStampsTheTypeAndRefusesTakenKeysAndSilentPlates) {
    const auto key = PlatesTestAccess::AddPlate(*plates, plug(u"A1"), 2, -1, 7, 5);
    EXPECT_EQ(key, u"A1");
    const auto plate = plates->get_Item(1);
    EXPECT_EQ(plate->get_DevType(), 2);
    EXPECT_EQ(plate->get_VID(), -1);
    EXPECT_EQ(plate->get_PID(), 7);
    EXPECT_EQ(plate->get_RID(), 5);

    EXPECT_EQ(utf8(PlatesTestAccess::AddPlate(*plates, plugSilent())), "TIMEOUT OCCURRED");
    EXPECT_EQ(plates->get_Count(), 1);

    try {
        add(u"a1");
        FAIL() << "no duplicate-key error";
    } catch (const ComponentError& e) {
        EXPECT_EQ(e.number(), errors::kDuplicateKey);
    }
    EXPECT_EQ(plates->get_Count(), 1);
}

TEST_F(PlatesTest, RemovePlateRemovesOnlyThatPlateAfterLettingMessagesRun) {
    add(u"A1");
    add(u"B2");
    add(u"C3");
    for (const auto& plate : plates->get_NewEnum()) recorder.watchRemoval(*plate, serialOf(plate));
    const auto first = plates->get_Item(1);
    std::int32_t countWhileMessagesRan = -1;
    loop.post([&] { countWhileMessagesRan = plates->get_Count(); });

    PlatesTestAccess::RemovePlate(*plates, 1);
    EXPECT_THAT(recorder.events, ElementsAre("Removal A1"));
    EXPECT_EQ(countWhileMessagesRan, 3);  // the plate leaves after the messages ran
    EXPECT_FALSE(first->get_DeviceIsOpen());
    EXPECT_EQ(serialOf(plates->get_Item(1)), "B2");
    EXPECT_EQ(serialOf(plates->get_Item(2)), "C3");
}

TEST_F(PlatesTest, ReleaseRemovesEveryPlateLastFirst) {
    add(u"A1");
    add(u"B2");
    add(u"C3");
    for (const auto& plate : plates->get_NewEnum()) recorder.watchRemoval(*plate, serialOf(plate));
    const auto kept = plates->get_Item(2);  // a host may keep a plate

    plates.reset();
    EXPECT_THAT(recorder.events, ElementsAre("Removal C3", "Removal B2", "Removal A1"));
    EXPECT_FALSE(kept->get_DeviceIsOpen());
}

}  // namespace
}  // namespace testing
}  // namespace ravurevare
