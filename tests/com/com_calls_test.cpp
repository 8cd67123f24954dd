// The component as a C++ host meets it: created through COM after registration, called early
// bound through the interfaces' virtual tables and late bound through IDispatch, over
// simulated plates.

#include <gtest/gtest.h>

#include "com_client.h"
#include "common/plate_vendor_id.h"

namespace ravurevare::test {
namespace {

class ComClient : public testing::Test {
protected:
    static constexpr int kPlates = 2;

    void SetUp() override {
        ASSERT_HRESULT_SUCCEEDED(apartment_.result());
        simulatePlates(kPlates);
        devices_ = createDevices();
        ASSERT_TRUE(devices_);
    }

    // The manager with its plates open, early bound.
    void openPlates() {
        Value anyVersion(short{0});
        ASSERT_HRESULT_SUCCEEDED(devices_->PlateDevicesOpen(PlateVendorID, 1, anyVersion.get()));
        ASSERT_HRESULT_SUCCEEDED(devices_->get_Plates(&plates_));
    }
    ComPtr<_ZEL_HID_PlateDevice> item(Value key) {
        ComPtr<_ZEL_HID_PlateDevice> plate;
        EXPECT_HRESULT_SUCCEEDED(plates_->get_Item(key.get(), &plate));
        return plate;
    }
    static std::u16string serialOf(_ZEL_HID_PlateDevice* plate) {
        BSTR serial = nullptr;
        plate->get_SerialNumber(&serial);
        const std::u16string text = com::textOf(serial);
        ::SysFreeString(serial);
        return text;
    }

    ComApartment apartment_;
    ComPtr<_ZEL_HID_Devices> devices_;
    ComPtr<_ZEL_HID_Plates> plates_;
};

TEST_F(ComClient, EarlyBoundManagerOpensTheSimulatedPlates) {
    openPlates();
    long count = 0;
    ASSERT_HRESULT_SUCCEEDED(plates_->get_Count(&count));
    EXPECT_EQ(count, kPlates);

    // The same collection every time.
    ComPtr<_ZEL_HID_Plates> again;
    devices_->get_Plates(&again);
    EXPECT_EQ(again.Get(), plates_.Get());

    // By position and by serial number in any letter case; beyond Count, no plate.
    EXPECT_EQ(serialOf(item(1).Get()), u"SIM0001");
    EXPECT_EQ(serialOf(item(u"sim0002").Get()), u"SIM0002");
    EXPECT_EQ(item(kPlates + 1), nullptr);
    EXPECT_EQ(item(u"no such plate"), nullptr);
    // A host that meets the same plate twice gets the same object.
    EXPECT_EQ(item(2).Get(), item(u"SIM0002").Get());

    ComPtr<_ZEL_HID_PlateDevice> plate = item(1);
    VARIANT_BOOL open = VARIANT_FALSE;
    plate->get_DeviceIsOpen(&open);
    EXPECT_EQ(open, VARIANT_TRUE);
    LONG vid = 0;
    LONG devType = -1;
    plate->get_VID(&vid);
    plate->get_DevType(&devType);
    EXPECT_EQ(vid, PlateVendorID);
    EXPECT_EQ(devType, 0);
    unsigned char major = 0;
    plate->get_FirmwareVersionMajor(&major);
    EXPECT_EQ(major, 2);
}

TEST_F(ComClient, EnumeratorYieldsThePlatesInPositionOrder) {
    openPlates();
    ComPtr<IUnknown> unknown;
    ASSERT_HRESULT_SUCCEEDED(plates_->get_NewEnum(&unknown));
    ComPtr<IEnumVARIANT> walk;
    ASSERT_HRESULT_SUCCEEDED(unknown.As(&walk));
    VARIANT items[kPlates + 1];
    ULONG fetched = 0;
    EXPECT_EQ(walk->Next(kPlates + 1, items, &fetched), S_FALSE);
    ASSERT_EQ(fetched, static_cast<ULONG>(kPlates));
    for (ULONG i = 0; i < fetched; ++i) {
        ASSERT_EQ(V_VT(&items[i]), VT_DISPATCH);
        ComPtr<_ZEL_HID_PlateDevice> plate;
        ASSERT_HRESULT_SUCCEEDED(V_DISPATCH(&items[i])->QueryInterface(IID_PPV_ARGS(&plate)));
        EXPECT_EQ(serialOf(plate.Get()), i == 0 ? u"SIM0001" : u"SIM0002");
        EXPECT_EQ(plate.Get(), item(static_cast<int>(i + 1)).Get());
        ::VariantClear(&items[i]);
    }
    // A clone starts where its original stands; Reset goes back to the first plate.
    ComPtr<IEnumVARIANT> clone;
    ASSERT_HRESULT_SUCCEEDED(walk->Clone(&clone));
    EXPECT_EQ(clone->Next(1, items, &fetched), S_FALSE);
    EXPECT_HRESULT_SUCCEEDED(walk->Reset());
    EXPECT_EQ(walk->Skip(1), S_OK);
    EXPECT_EQ(walk->Next(1, items, nullptr), S_OK);
    ::VariantClear(&items[0]);
}

TEST_F(ComClient, EarlyBoundLetsAndGets) {
    openPlates();
    ComPtr<_ZEL_HID_PlateDevice> plate = item(1);

    // Key stores what the last caller assigned, nothing more; it starts empty.
    BSTR key = nullptr;
    plate->get_Key(&key);
    EXPECT_EQ(com::textOf(key), u"");
    ::SysFreeString(key);
    com::Bstr assigned(u"left force plate");
    ASSERT_HRESULT_SUCCEEDED(plate->put_Key(assigned.get()));
    plate->get_Key(&key);
    EXPECT_EQ(com::textOf(key), u"left force plate");
    ::SysFreeString(key);

    ASSERT_HRESULT_SUCCEEDED(plate->put_AD_Frequency(VARIANT_FALSE, 100.0f));
    float frequency = 0;
    plate->get_AD_Frequency(VARIANT_FALSE, &frequency);
    EXPECT_EQ(frequency, 100.0f);
    short turbo = 0;
    plate->get_AD_TurboMode(VARIANT_FALSE, &turbo);
    EXPECT_EQ(turbo, 16);

    // Arrays: the calibration matrix is 4 x 4 from (0, 0); a zero set has four elements.
    SAFEARRAY* matrix = nullptr;
    ASSERT_HRESULT_SUCCEEDED(plate->get_CalibMat(&matrix));
    ASSERT_NE(matrix, nullptr);
    EXPECT_EQ(::SafeArrayGetDim(matrix), 2u);
    VARTYPE type = VT_EMPTY;
    ::SafeArrayGetVartype(matrix, &type);
    EXPECT_EQ(type, VT_R4);
    LONG upper = 0;
    ::SafeArrayGetUBound(matrix, 2, &upper);
    EXPECT_EQ(upper, 3);
    ASSERT_HRESULT_SUCCEEDED(plate->put_CalibMat(&matrix));
    ::SafeArrayDestroy(matrix);

    SAFEARRAY* zero = ::SafeArrayCreateVector(VT_I4, 0, 4);
    LONG* values = nullptr;
    ::SafeArrayAccessData(zero, reinterpret_cast<void**>(&values));
    values[0] = 11, values[1] = -22, values[2] = 33, values[3] = 0;
    ::SafeArrayUnaccessData(zero);
    ASSERT_HRESULT_SUCCEEDED(plate->put_Zero(VARIANT_FALSE, &zero));
    ::SafeArrayDestroy(zero);
    LONG element = 0;
    plate->get_ZeroElem(1, VARIANT_FALSE, &element);
    EXPECT_EQ(element, -22);

    // The EEPROM read fills the caller's array, resizing it to the bytes asked for.
    SAFEARRAY* bytes = nullptr;
    ASSERT_HRESULT_SUCCEEDED(plate->CMD_EEPROMRead(0, 8, &bytes));
    ASSERT_NE(bytes, nullptr);
    ::SafeArrayGetUBound(bytes, 1, &upper);
    EXPECT_EQ(upper, 7);
    ::SafeArrayDestroy(bytes);
}

// Host argument errors arrive as the HRESULT of their number, with error information that
// carries the number's source and description.
TEST_F(ComClient, EarlyBoundErrorsCarryNumberSourceAndDescription) {
    openPlates();
    ComPtr<_ZEL_HID_PlateDevice> plate = item(1);
    ComPtr<ISupportErrorInfo> support;
    ASSERT_HRESULT_SUCCEEDED(plate.As(&support));
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID__ZEL_HID_PlateDevice), S_OK);

    float element = 0;
    const HRESULT failed = plate->get_CalibMatElem(5, 0, &element);
    const ErrorInfo error = lastErrorInfo(failed);
    EXPECT_EQ(static_cast<unsigned long>(failed), 0x8004062Cul);
    EXPECT_EQ(error.source, u"VI ZIV ODE ZI Ruzevo Vadirerud");
    EXPECT_EQ(error.description, u"The application tried to Get an invalid device calibration element row (5).");

    // An array of the wrong element type is a type mismatch, runtime error 13.
    SAFEARRAY* wrong = ::SafeArrayCreateVector(VT_R8, 0, 4);
    const HRESULT mismatch = plate->put_Zero(VARIANT_FALSE, &wrong);
    ::SafeArrayDestroy(wrong);
    EXPECT_EQ(static_cast<unsigned long>(mismatch), 0x800A000Dul);
    EXPECT_EQ(lastErrorInfo(mismatch).description, u"Type mismatch");

    // A version number that does not fit 16 bits overflows before anything is registered.
    Value tooLarge(70000);
    const HRESULT overflow = devices_->PlateDevicesOpen(PlateVendorID, 2, tooLarge.get());
    EXPECT_EQ(static_cast<unsigned long>(overflow), 0x800A0006ul);
}

TEST_F(ComClient, LateBoundCallsTakeTheDeclaredDefaults) {
    // Vendor PlateVendorID, product 1, any version: the simulated plates.
    ASSERT_HRESULT_SUCCEEDED(call(devices_.Get(), L"PlateDevicesOpen", DISPATCH_METHOD).result);
    CallResult plates = call(devices_.Get(), L"Plates", DISPATCH_PROPERTYGET);
    ASSERT_EQ(plates.value.type(), VT_DISPATCH);
    IDispatch* collection = plates.value.get().pdispVal;
    EXPECT_EQ(call(collection, L"Count", DISPATCH_PROPERTYGET).value.asLong(), kPlates);

    CallResult first = call(collection, L"Item", DISPATCH_PROPERTYGET, {1});
    ASSERT_EQ(first.value.type(), VT_DISPATCH);
    IDispatch* plate = first.value.get().pdispVal;
    EXPECT_EQ(call(plate, L"SerialNumber", DISPATCH_PROPERTYGET).value.asText(), u"SIM0001");

    // A let of DevicePathName with one argument takes it as the path, ReOpen false: the plate
    // keeps its device when the path is its own.
    const std::u16string path = call(plate, L"DevicePathName", DISPATCH_PROPERTYGET).value.asText();
    EXPECT_HRESULT_SUCCEEDED(call(plate, L"DevicePathName", DISPATCH_PROPERTYPUT, {path.c_str()}).result);
    EXPECT_EQ(call(plate, L"DevicePathName", DISPATCH_PROPERTYGET, {false}).value.asText(), path);
    EXPECT_EQ(call(plate, L"DeviceIsOpen", DISPATCH_PROPERTYGET).value.asLong(), -1);

    // Default = false: the current set, not the default one.
    EXPECT_HRESULT_SUCCEEDED(call(plate, L"ZeroElem", DISPATCH_PROPERTYPUT, {0, 1234}).result);
    EXPECT_EQ(call(plate, L"ZeroElem", DISPATCH_PROPERTYGET, {0}).value.asLong(), 1234);
    EXPECT_NE(call(plate, L"ZeroElem", DISPATCH_PROPERTYGET, {0, true}).value.asLong(), 1234);

    // The date gets without an operator, and the status request without arguments.
    EXPECT_HRESULT_SUCCEEDED(call(plate, L"Date_LastCal", DISPATCH_PROPERTYGET).result);
    EXPECT_HRESULT_SUCCEEDED(call(plate, L"CMD_GetStatus", DISPATCH_METHOD).result);

    // A run with every argument left out: all samples (-1), until stopped; it ends with the next
    // sample after the stop.
    ASSERT_HRESULT_SUCCEEDED(call(plate, L"Acquisition_start", DISPATCH_METHOD).result);
    EXPECT_EQ(call(plate, L"AcquisitionON", DISPATCH_PROPERTYGET).value.asLong(), -1);
    EXPECT_HRESULT_SUCCEEDED(call(plate, L"Acquisition_stop", DISPATCH_METHOD).result);
    EXPECT_TRUE(pumpUntil([&] { return call(plate, L"AcquisitionON", DISPATCH_PROPERTYGET).value.asLong() == 0; }));
}

TEST_F(ComClient, LateBoundErrorsArriveAsExceptionsWithTheirInformation) {
    ASSERT_HRESULT_SUCCEEDED(call(devices_.Get(), L"PlateDevicesOpen", DISPATCH_METHOD).result);
    CallResult plates = call(devices_.Get(), L"Plates", DISPATCH_PROPERTYGET);
    CallResult first = call(plates.value.get().pdispVal, L"Item", DISPATCH_PROPERTYGET, {1});
    IDispatch* plate = first.value.get().pdispVal;

    const CallResult failed = call(plate, L"CalibMatElem", DISPATCH_PROPERTYGET, {1, 9});
    EXPECT_EQ(failed.result, DISP_E_EXCEPTION);
    EXPECT_EQ(static_cast<unsigned long>(failed.exception.scode), 0x8004062Cul);
    EXPECT_EQ(failed.source(), u"VI ZIV ODE ZI Ruzevo Vadirerud");
    EXPECT_EQ(failed.description(), u"The application tried to Get an invalid device calibration element Column (9).");

    // A missing collection member and a property that is not there are the caller's mistakes.
    EXPECT_EQ(call(plates.value.get().pdispVal, L"Item", DISPATCH_PROPERTYGET, {0}).result, DISP_E_EXCEPTION);
    EXPECT_EQ(call(plate, L"NoSuchMember", DISPATCH_METHOD).result, DISP_E_UNKNOWNNAME);
}

// Anything but a number from 1 to 16 leaves the component with the real plates, of which the
// test host has none. The variable is read when the thread's first object is created.
TEST_F(ComClient, OnlyANumberFromOneToSixteenSimulatesPlates) {
    const std::pair<const char*, long> settings[] = {{nullptr, 0}, {"0", 0}, {"17", 0}, {"2x", 0}, {"", 0},
                                                     {"3", 3}};
    for (const auto& [setting, plates] : settings) {
        SCOPED_TRACE(setting ? setting : "unset");
        plates_.Reset();
        devices_.Reset();
        ::SetEnvironmentVariableA("RAVUREVARE_SIMULATE", setting);
        devices_ = createDevices();
        ASSERT_TRUE(devices_);
        openPlates();
        long count = -1;
        ASSERT_HRESULT_SUCCEEDED(plates_->get_Count(&count));
        EXPECT_EQ(count, plates);
    }
}

}  // namespace
}  // namespace ravurevare::test
