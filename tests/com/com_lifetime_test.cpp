// Which classes COM can create, when the DLL may be unloaded, and the plumbing of the event
// sources (connection points, class information).

#include "com_client.h"

#include <gtest/gtest.h>
#include <olectl.h>
#include <winver.h>

#include <string>
#include <utility>
#include <vector>

namespace ravurevare::test {
namespace {

class Lifetime : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_HRESULT_SUCCEEDED(apartment_.result());
        simulatePlates(1);
    }
    ComApartment apartment_;
};

using CanUnloadNow = HRESULT(STDAPICALLTYPE*)();

// Finds DllCanUnloadNow only if the DLL is already loaded in this process. GetModuleHandleW
// neither loads the module nor adds a reference to it, so a caller must create an object first.
// The result is null when the DLL is absent or lacks the export.
CanUnloadNow canUnloadNowOfTheLoadedDll() {
    const HMODULE dll = ::GetModuleHandleW(L"RAVUREVARE.dll");
    return dll ? reinterpret_cast<CanUnloadNow>(reinterpret_cast<void*>(::GetProcAddress(dll, "DllCanUnloadNow")))
               : nullptr;
}

// Only the manager class may be created through COM. For the other two classes, CoCreateInstance
// must fail with CLASS_E_CLASSNOTAVAILABLE and leave the pointer null, so a host cannot bypass the
// manager.
TEST_F(Lifetime, OnlyTheManagerCanBeCreatedThroughCom) {
    struct Creation {
        const CLSID& clsid;
        bool creatable;
    };
    for (const Creation& c : {Creation{CLSID_ZEL_HID_Devices, true}, Creation{CLSID_ZEL_HID_PlateDevice, false},
                              Creation{CLSID_ZEL_HID_Plates, false}}) {
        ComPtr<IUnknown> object;
        const HRESULT created = ::CoCreateInstance(c.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                                   reinterpret_cast<void**>(object.GetAddressOf()));
        EXPECT_EQ(SUCCEEDED(created), c.creatable);
        EXPECT_EQ(object != nullptr, c.creatable);
        if (!c.creatable) {
            EXPECT_EQ(created, CLASS_E_CLASSNOTAVAILABLE);
        }
    }
}

TEST_F(Lifetime, TheDllCanUnloadOnceEveryObjectAndLockIsGone) {
    // Creating the manager loads the DLL, and canUnloadNowOfTheLoadedDll needs the DLL loaded
    // before it can find the export.
    ComPtr<_ZEL_HID_Devices> devices = createDevices();
    ASSERT_TRUE(devices);
    const CanUnloadNow canUnloadNow = canUnloadNowOfTheLoadedDll();
    ASSERT_NE(canUnloadNow, nullptr);

    // Opens with vendor 0x2B9F, product 1 and version 0, so that the collection has an item 1 and
    // can hand out an enumerator.
    ASSERT_HRESULT_SUCCEEDED(devices->PlateDevicesOpen(0x2B9F, 1, Value(0).get()));
    ComPtr<_ZEL_HID_Plates> plates;
    devices->get_Plates(&plates);
    ComPtr<_ZEL_HID_PlateDevice> plate;
    plates->get_Item(Value(1).get(), &plate);
    ASSERT_TRUE(plate);
    ComPtr<IUnknown> enumerator;
    plates->get_NewEnum(&enumerator);

    // Whatever the host still holds keeps the DLL: the manager, a plate, an enumerator.
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    // Releasing the manager and the collection together still leaves the plate and the enumerator
    // alive. The answer stays S_FALSE until the last of them, the enumerator, is gone.
    devices.Reset();
    plates.Reset();
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    plate.Reset();
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    enumerator.Reset();
    EXPECT_EQ(canUnloadNow(), S_OK);

    // A lock of the class factory keeps it too.
    ComPtr<IClassFactory> factory;
    // A new class object is fetched only after every created object is released, so the server
    // lock alone decides the answer.
    ASSERT_HRESULT_SUCCEEDED(::CoGetClassObject(CLSID_ZEL_HID_Devices, CLSCTX_INPROC_SERVER, nullptr,
                                                IID_PPV_ARGS(&factory)));
    ASSERT_HRESULT_SUCCEEDED(factory->LockServer(TRUE));
    // Releasing the factory pointer leaves only the server lock, which on its own must keep the
    // DLL loaded.
    factory.Reset();
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    ASSERT_HRESULT_SUCCEEDED(::CoGetClassObject(CLSID_ZEL_HID_Devices, CLSCTX_INPROC_SERVER, nullptr,
                                                IID_PPV_ARGS(&factory)));
    // The unlock goes through a second class object because the lock count belongs to the server,
    // not to one factory pointer. This balances the earlier LockServer(TRUE), and the DLL becomes
    // unloadable again.
    factory->LockServer(FALSE);
    factory.Reset();
    EXPECT_EQ(canUnloadNow(), S_OK);
}

// The version record of the DLL's file, as Explorer and installers read it.
TEST_F(Lifetime, TheDllCarriesItsVersionRecord) {
    ComPtr<_ZEL_HID_Devices> devices = createDevices();
    ASSERT_TRUE(devices);
    wchar_t path[MAX_PATH];
    ASSERT_GT(::GetModuleFileNameW(::GetModuleHandleW(L"RAVUREVARE.dll"), path, MAX_PATH), 0u);
    DWORD ignored = 0;
    // GetFileVersionInfoSizeW returns 0 when the file has no version resource, which leaves the
    // vector empty and stops the test.
    std::vector<BYTE> record(::GetFileVersionInfoSizeW(path, &ignored));
    ASSERT_FALSE(record.empty());
    ASSERT_TRUE(::GetFileVersionInfoW(path, 0, static_cast<DWORD>(record.size()), record.data()));

    WORD* translation = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueW(record.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                                 &length));
    // The translation table is an array of WORD pairs, and length counts bytes, so 4 bytes is
    // exactly one language and code page pair.
    ASSERT_GE(length, 4u);
    EXPECT_EQ(translation[0], 0x0409);  // U.S. English
    EXPECT_EQ(translation[1], 1200);    // Unicode

    const std::pair<const wchar_t*, const wchar_t*> strings[] = {
        {L"FileVersion", L"3.00"},
        {L"ProductVersion", L"3.00"},
        {L"InternalName", L"RAVUREVARE"},
        {L"OriginalFilename", L"RAVUREVARE.dll"},
        {L"ProductName", L"VI ZIV ODE ZI Ruzevo Vadirerud"},
        {L"FileDescription", L"Driver to use the ZE USB Human Interface Devices"},
        {L"Comments", L"I/O Driver for ZE USB HID Devices"},
        {L"OLESelfRegister", L""},
    };
    for (const auto& [name, expected] : strings) {
        // The block name 040904B0 is the hex of the pair read above: language 0x0409 and code page
        // 1200, which is 0x04B0. Each string is therefore looked up in the block that the
        // translation table names.
        const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        wchar_t* value = nullptr;
        UINT characters = 0;
        ASSERT_TRUE(::VerQueryValueW(record.data(), query.c_str(), reinterpret_cast<void**>(&value), &characters))
            << std::string(query.begin(), query.end());
        EXPECT_EQ(std::wstring(value), expected);
    }
}

TEST_F(Lifetime, ClassFactoryRefusesAggregation) {
    ComPtr<IClassFactory> factory;
    ASSERT_HRESULT_SUCCEEDED(
        ::CoGetClassObject(CLSID_ZEL_HID_Devices, CLSCTX_INPROC_SERVER, nullptr, IID_PPV_ARGS(&factory)));
    // Any non-null outer pointer requests aggregation. CreateInstance must refuse it with
    // CLASS_E_NOAGGREGATION instead of building an object.
    ComPtr<IUnknown> outer = factory;  // any object will do as the would-be outer one
    ComPtr<IUnknown> object;
    EXPECT_EQ(factory->CreateInstance(outer.Get(), IID_IUnknown, reinterpret_cast<void**>(object.GetAddressOf())),
              CLASS_E_NOAGGREGATION);
}

TEST_F(Lifetime, EventSourcesNameTheirClassAndOfferOneConnectionPoint) {
    ComPtr<_ZEL_HID_Devices> devices = createDevices();
    ComPtr<IProvideClassInfo2> classInfo;
    ASSERT_HRESULT_SUCCEEDED(devices.As(&classInfo));
    GUID events{};
    // GUIDKIND_DEFAULT_SOURCE_DISP_IID asks for the dispinterface on which the class fires its
    // events.
    ASSERT_HRESULT_SUCCEEDED(classInfo->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events));
    EXPECT_EQ(events, DIID___ZEL_HID_Devices);
    ComPtr<ITypeInfo> coclass;
    ASSERT_HRESULT_SUCCEEDED(classInfo->GetClassInfo(&coclass));
    TYPEATTR* attributes = nullptr;
    coclass->GetTypeAttr(&attributes);
    EXPECT_EQ(attributes->guid, CLSID_ZEL_HID_Devices);
    coclass->ReleaseTypeAttr(attributes);

    ComPtr<IConnectionPointContainer> container;
    ASSERT_HRESULT_SUCCEEDED(devices.As(&container));
    ComPtr<IConnectionPoint> point;
    // The manager offers no point for the plate's event interface, so looking it up must fail with
    // CONNECT_E_NOCONNECTION.
    EXPECT_EQ(container->FindConnectionPoint(DIID___ZEL_HID_PlateDevice, &point), CONNECT_E_NOCONNECTION);
    ComPtr<IEnumConnectionPoints> points;
    ASSERT_HRESULT_SUCCEEDED(container->EnumConnectionPoints(&points));
    ULONG fetched = 0;
    IConnectionPoint* listed[2] = {};
    // Asking for two points and getting S_FALSE with one fetched proves that exactly one
    // connection point exists.
    EXPECT_EQ(points->Next(2, listed, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    // Assigning to the ComPtr adds its own reference, so the reference handed out by the
    // enumerator is released by hand.
    point = listed[0];
    listed[0]->Release();
    IID pointEvents{};
    point->GetConnectionInterface(&pointEvents);
    EXPECT_EQ(pointEvents, DIID___ZEL_HID_Devices);
    ComPtr<IConnectionPointContainer> back;
    point->GetConnectionPointContainer(&back);
    // The point's container must be the very interface pointer that was queried from the manager.
    EXPECT_EQ(back.Get(), container.Get());

    // A sink must implement the event interface; cookies are checked.
    EventSink sink(devices.Get(), DIID___ZEL_HID_Devices);
    ASSERT_HRESULT_SUCCEEDED(sink.connected());
    ComPtr<IEnumConnections> connections;
    ASSERT_HRESULT_SUCCEEDED(point->EnumConnections(&connections));
    CONNECTDATA connection{};
    // The CONNECTDATA arrives with a reference on pUnk that the caller owns, hence the Release.
    // Only the cookie is used afterwards.
    ASSERT_EQ(connections->Next(1, &connection, nullptr), S_OK);
    connection.pUnk->Release();
    // A cookie 1000 above the only live connection was never handed out, so Unadvise must reject
    // it.
    EXPECT_EQ(point->Unadvise(connection.dwCookie + 1000), CONNECT_E_NOCONNECTION);
    DWORD cookie = 0;
    // The type information object does not implement the event dispinterface, so Advise must
    // refuse it instead of storing it.
    EXPECT_EQ(point->Advise(coclass.Get(), &cookie), CONNECT_E_CANNOTCONNECT);
}

}  // namespace
}  // namespace ravurevare::test
