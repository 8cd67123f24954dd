// The registered type library as compiled clients and script hosts read it: its identity, the
// classes, and for each interface the slot order, dispatch identifiers, kinds, parameter names
// and types, result types and default values that compiled clients bind to.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "com_client.h"
#include "common/plate_vendor_id.h"

namespace ravurevare::test {
namespace {

// Short names for the invoke kinds, so that the slot tables below stay one row per member.
constexpr INVOKEKIND GET = INVOKE_PROPERTYGET;
constexpr INVOKEKIND LET = INVOKE_PROPERTYPUT;
constexpr INVOKEKIND CALL = INVOKE_FUNC;

// One row of a slot table. slot is the index in the virtual table, counted from 0 and including
// IUnknown's and IDispatch's entries. id is the dispatch identifier that late-bound callers use.
struct Slot {
    int slot;
    INVOKEKIND kind;
    DISPID id;
    // The parameter types in order, then "-> " and the result's type (see signatureOf).
    std::string signature;
    // The member's name, then its parameters (without a let's new value and a get's result).
    std::vector<std::u16string> names;
};

// Copies each UTF-16 unit into a char, which keeps the ASCII member names as they are. It is used
// for trace and failure messages.
std::string narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// A type as the tables write it: "short", "long", "bool", "BSTR", "VARIANT", "DATE", "byte",
// a safe array of T as "T[]", a pointer as a trailing "*", an interface by its name and pointer.
std::string typeText(ITypeInfo* owner, const TYPEDESC& type) {
    // Pointers and safe arrays recurse into their element type and append their marks. For
    // example, a pointer to a safe array of float becomes "float" + "[]" + "*" = "float[]*".
    switch (type.vt) {
    case VT_PTR: return typeText(owner, *type.lptdesc) + "*";
    case VT_SAFEARRAY: return typeText(owner, *type.lptdesc) + "[]";
    // A user-defined type is resolved through the owner's reference to the referenced type's own
    // name. It prints "?" when either lookup fails, so a broken reference shows up as a mismatch
    // rather than a crash.
    case VT_USERDEFINED: {
        ComPtr<ITypeInfo> referenced;
        BSTR name = nullptr;
        if (FAILED(owner->GetRefTypeInfo(type.hreftype, &referenced)) ||
            FAILED(referenced->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr)))
            return "?";
        const std::string text = narrow(com::textOf(name));
        ::SysFreeString(name);
        return text;
    }
    case VT_I2: return "short";
    case VT_I4: return "long";
    case VT_UI1: return "byte";
    case VT_R4: return "float";
    case VT_R8: return "double";
    case VT_BOOL: return "bool";
    case VT_BSTR: return "BSTR";
    case VT_DATE: return "DATE";
    case VT_VARIANT: return "VARIANT";
    case VT_UNKNOWN: return "IUnknown*";
    case VT_DISPATCH: return "IDispatch*";
    case VT_HRESULT: return "HRESULT";
    case VT_VOID: return "void";
    // Any type the tables do not use shows its numeric variant type, e.g. VT_I8 prints as "vt20",
    // so an unexpected type still fails readably.
    default: return "vt" + std::to_string(type.vt);
    }
}

// The parameter types joined by ", ", then " -> " and the type the result-value parameter
// points to: "bool -> BSTR" for a get with an optional flag.
std::string signatureOf(ITypeInfo* owner, const FUNCDESC& function) {
    // Walks the parameters in declaration order. A return-value parameter is moved to the end
    // after its pointer mark is dropped. For example, get Plates has one parameter of type
    // _ZEL_HID_Plates**, which gives "-> _ZEL_HID_Plates*". A get DevicePathName of (bool, BSTR*
    // retval) gives "bool -> BSTR".
    std::string parameters;
    std::string result;
    for (SHORT i = 0; i < function.cParams; ++i) {
        const ELEMDESC& parameter = function.lprgelemdescParam[i];
        std::string text = typeText(owner, parameter.tdesc);
        if (parameter.paramdesc.wParamFlags & PARAMFLAG_FRETVAL) {
            // typeText of a return-value parameter always ends in the "*" of its pointer, so
            // dropping one character leaves the pointed-to type.
            text.pop_back();  // the result, not the pointer to it
            result = "-> " + text;
            continue;
        }
        parameters += (parameters.empty() ? "" : ", ") + text;
    }
    // Three shapes follow: no result gives just the parameters (possibly ""), a result alone gives
    // "-> T", and both are joined by one space.
    if (result.empty()) return parameters;
    return parameters.empty() ? result : parameters + " " + result;
}

class TypeLibrary : public testing::Test {
protected:
    // Loads version 1.2 of the registered library with locale 0. Every test depends on the library
    // being registered before the run.
    void SetUp() override { ASSERT_HRESULT_SUCCEEDED(::LoadRegTypeLib(LIBID_ZEL_USBHIDIO, 1, 2, 0, &library_)); }

    ComPtr<ITypeInfo> info(REFGUID guid) {
        ComPtr<ITypeInfo> found;
        // EXPECT rather than ASSERT, because gtest allows ASSERT only in functions that return
        // void. On failure the caller receives a null pointer.
        EXPECT_HRESULT_SUCCEEDED(library_->GetTypeInfoOfGuid(guid, &found));
        return found;
    }
    // The virtual-table side of a dual interface.
    ComPtr<ITypeInfo> vtableOf(REFGUID guid) {
        const ComPtr<ITypeInfo> dispatch = info(guid);
        HREFTYPE vtable = 0;
        EXPECT_HRESULT_SUCCEEDED(dispatch->GetRefTypeOfImplType(static_cast<UINT>(-1), &vtable));
        ComPtr<ITypeInfo> found;
        EXPECT_HRESULT_SUCCEEDED(dispatch->GetRefTypeInfo(vtable, &found));
        return found;
    }
    // Copies the type flags out before releasing the attributes, since the TYPEATTR must not be
    // used after ReleaseTypeAttr.
    static WORD flagsOf(ITypeInfo* type) {
        TYPEATTR* attributes = nullptr;
        type->GetTypeAttr(&attributes);
        const WORD flags = attributes->wTypeFlags;
        type->ReleaseTypeAttr(attributes);
        return flags;
    }

    // Every slot after IDispatch's seven, in order, is the one the table lists.
    void expectSlots(REFGUID dual, const std::vector<Slot>& expected) {
        // The count and offsets come from the virtual-table description, whose cFuncs lists only
        // the interface's own members. Inherited IDispatch entries are not listed, so the table
        // must have exactly one row per own function, in order.
        const ComPtr<ITypeInfo> vtable = vtableOf(dual);
        TYPEATTR* attributes = nullptr;
        ASSERT_HRESULT_SUCCEEDED(vtable->GetTypeAttr(&attributes));
        const UINT functions = attributes->cFuncs;
        vtable->ReleaseTypeAttr(attributes);
        ASSERT_EQ(functions, expected.size());
        for (UINT i = 0; i < functions; ++i) {
            const Slot& slot = expected[i];
            FUNCDESC* function = nullptr;
            ASSERT_HRESULT_SUCCEEDED(vtable->GetFuncDesc(i, &function));
            // Names the member in every failure inside this iteration, because the rows otherwise
            // differ only by numbers.
            SCOPED_TRACE(narrow(slot.names[0]));
            // oVft is a byte offset into the virtual table. Dividing by the pointer size gives the
            // slot: on a 64-bit build, 56 / 8 = 7, the first slot after IUnknown's three and
            // IDispatch's four.
            EXPECT_EQ(function->oVft / static_cast<SHORT>(sizeof(void*)), slot.slot);
            EXPECT_EQ(function->invkind, slot.kind);
            EXPECT_EQ(function->memid, slot.id);
            // Every virtual-table member returns HRESULT, and the automation result travels
            // through the return-value parameter that signatureOf shows after "->".
            EXPECT_EQ(typeText(vtable.Get(), function->elemdescFunc.tdesc), "HRESULT");
            EXPECT_EQ(signatureOf(vtable.Get(), *function), slot.signature);
            BSTR names[16] = {};
            UINT count = 0;
            // GetNames returns the member name first, then its parameter names, at most 16 in all.
            vtable->GetNames(function->memid, names, 16, &count);
            // A let's names leave out its new value; a get's its result.
            std::vector<std::u16string> actual;
            for (UINT n = 0; n < count; ++n) {
                actual.push_back(com::textOf(names[n]));
                ::SysFreeString(names[n]);
            }
            // Actual names are cut down to the table's length and never padded. Extra trailing
            // names, such as a let's new value, are ignored, while a missing expected name still
            // fails the comparison.
            actual.resize(std::min(actual.size(), slot.names.size()));
            EXPECT_EQ(actual, slot.names);
            vtable->ReleaseFuncDesc(function);
        }
    }

    ComPtr<ITypeLib> library_;
};

// Checks the library's version 1.2, locale 0, name and help string, and that IDispatch is taken
// from stdole2 rather than redefined in this library.
TEST_F(TypeLibrary, IdentifiesItselfAndImportsOnlyTheStandardLibrary) {
    TLIBATTR* attributes = nullptr;
    ASSERT_HRESULT_SUCCEEDED(library_->GetLibAttr(&attributes));
    EXPECT_EQ(attributes->wMajorVerNum, 1);
    EXPECT_EQ(attributes->wMinorVerNum, 2);
    // Locale 0 is the neutral locale, which is also what LoadRegTypeLib asked for in SetUp.
    EXPECT_EQ(attributes->lcid, 0u);
    library_->ReleaseTLibAttr(attributes);
    BSTR name = nullptr;
    BSTR help = nullptr;
    // Index -1 asks for the documentation of the library itself rather than of one of its types.
    ASSERT_HRESULT_SUCCEEDED(library_->GetDocumentation(-1, &name, &help, nullptr, nullptr));
    EXPECT_EQ(com::textOf(name), u"ZEL_USBHIDIO");
    EXPECT_EQ(com::textOf(help), u"VI ZIV ODE ZI Ruzevo Vadirerud");
    ::SysFreeString(name);
    ::SysFreeString(help);

    // IDispatch, the base of every dual interface, comes from stdole2.
    ComPtr<ITypeInfo> base;
    HREFTYPE reference = 0;
    const ComPtr<ITypeInfo> devices = vtableOf(IID__ZEL_HID_Devices);
    // Implemented type 0 of a virtual-table interface is its base interface, here IDispatch.
    ASSERT_HRESULT_SUCCEEDED(devices->GetRefTypeOfImplType(0, &reference));
    ASSERT_HRESULT_SUCCEEDED(devices->GetRefTypeInfo(reference, &base));
    ComPtr<ITypeLib> baseLibrary;
    UINT index = 0;
    ASSERT_HRESULT_SUCCEEDED(base->GetContainingTypeLib(&baseLibrary, &index));
    TLIBATTR* baseAttributes = nullptr;
    baseLibrary->GetLibAttr(&baseAttributes);
    // The GUID that stdole2's library attributes must carry, written out field by field.
    const GUID standardLibrary = {0x00020430, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    EXPECT_EQ(baseAttributes->guid, standardLibrary);
    baseLibrary->ReleaseTLibAttr(baseAttributes);
}

// For each class, checks whether it may be created, and that it lists its default interface plus,
// when it fires events, its default source dispinterface.
TEST_F(TypeLibrary, OnlyTheManagerIsCreatableAndEachClassNamesItsInterfaces) {
    struct Class {
        const CLSID& clsid;
        bool creatable;
        const IID& defaultInterface;
        const IID* events;
    };
    const Class classes[] = {
        {CLSID_ZEL_HID_Devices, true, IID__ZEL_HID_Devices, &DIID___ZEL_HID_Devices},
        {CLSID_ZEL_HID_PlateDevice, false, IID__ZEL_HID_PlateDevice, &DIID___ZEL_HID_PlateDevice},
        {CLSID_ZEL_HID_Plates, false, IID__ZEL_HID_Plates, nullptr},
    };
    for (const Class& c : classes) {
        const ComPtr<ITypeInfo> coclass = info(c.clsid);
        // TYPEFLAG_FCANCREATE is the flag that lets clients create the class; only the manager
        // sets it.
        EXPECT_EQ((flagsOf(coclass.Get()) & TYPEFLAG_FCANCREATE) != 0, c.creatable);
        TYPEATTR* attributes = nullptr;
        coclass->GetTypeAttr(&attributes);
        const UINT implemented = attributes->cImplTypes;
        coclass->ReleaseTypeAttr(attributes);
        // Classes that fire events implement two interfaces, the default one and the source. The
        // collection, which has no events, implements one.
        ASSERT_EQ(implemented, c.events ? 2u : 1u);
        for (UINT i = 0; i < implemented; ++i) {
            INT flags = 0;
            coclass->GetImplTypeFlags(i, &flags);
            HREFTYPE reference = 0;
            coclass->GetRefTypeOfImplType(i, &reference);
            ComPtr<ITypeInfo> implementedInfo;
            coclass->GetRefTypeInfo(reference, &implementedInfo);
            TYPEATTR* interfaceAttributes = nullptr;
            implementedInfo->GetTypeAttr(&interfaceAttributes);
            // The source flag decides which expected GUID applies. Both the incoming and the
            // outgoing interface must carry the default flag.
            const bool source = (flags & IMPLTYPEFLAG_FSOURCE) != 0;
            EXPECT_TRUE(flags & IMPLTYPEFLAG_FDEFAULT);
            EXPECT_EQ(interfaceAttributes->guid, source ? *c.events : c.defaultInterface);
            implementedInfo->ReleaseTypeAttr(interfaceAttributes);
        }
    }
}

// Dual and hiding flags are read from the virtual-table side of each default interface. The event
// interfaces must be plain dispinterfaces without the dual flag, since sinks are reached only
// through Invoke.
TEST_F(TypeLibrary, DefaultInterfacesAreDualAndEventInterfacesPureDispatchAllHiddenAndNonExtensible) {
    for (const IID* dual : {&IID__ZEL_HID_Devices, &IID__ZEL_HID_Plates, &IID__ZEL_HID_PlateDevice}) {
        const WORD flags = flagsOf(vtableOf(*dual).Get());
        EXPECT_TRUE(flags & TYPEFLAG_FHIDDEN);
        EXPECT_TRUE(flags & TYPEFLAG_FDUAL);
        EXPECT_TRUE(flags & TYPEFLAG_FNONEXTENSIBLE);
        EXPECT_TRUE(flags & TYPEFLAG_FOLEAUTOMATION);
    }
    for (const IID* events : {&DIID___ZEL_HID_Devices, &DIID___ZEL_HID_PlateDevice}) {
        const ComPtr<ITypeInfo> type = info(*events);
        TYPEATTR* attributes = nullptr;
        type->GetTypeAttr(&attributes);
        EXPECT_EQ(attributes->typekind, TKIND_DISPATCH);
        EXPECT_TRUE(attributes->wTypeFlags & TYPEFLAG_FHIDDEN);
        EXPECT_TRUE(attributes->wTypeFlags & TYPEFLAG_FNONEXTENSIBLE);
        EXPECT_FALSE(attributes->wTypeFlags & TYPEFLAG_FDUAL);
        type->ReleaseTypeAttr(attributes);
    }
}

// Slot numbers start at 7 for every interface. The slot order need not follow the dispatch
// identifiers: the collection's Item sits in slot 7 with 0x68030002, and Count sits in slot 9 with
// 0x68030000.
TEST_F(TypeLibrary, ManagerAndCollectionSlots) {
    expectSlots(IID__ZEL_HID_Devices,
                {{7, GET, 0x68030000, "-> _ZEL_HID_Plates*", {u"Plates"}},
                 {8, CALL, 0x60030005, "short, short, VARIANT",
                  {u"PlateDevicesOpen", u"VendorID", u"ProductID", u"VersionNumber"}},
                 {9, CALL, 0x60030006, "", {u"PlateDevicesRefresh"}},
                 {10, CALL, 0x60030007, "", {u"PlateDevicesClose"}},
                 {11, CALL, 0x6003000C, "short, short, short",
                  {u"PlateDevicesRegister", u"VendorID", u"ProductID", u"VersionNumber"}}});
    expectSlots(IID__ZEL_HID_Plates,
                {{7, GET, 0x68030002, "VARIANT -> _ZEL_HID_PlateDevice*", {u"Item", u"vntIndexKey"}},
                 {8, GET, 0x68030001, "-> IUnknown*", {u"NewEnum"}},
                 {9, GET, 0x68030000, "-> long", {u"Count"}}});
}

// A property's get and let share one dispatch identifier and sit in adjacent slots, e.g. Key in
// slots 7 and 8 with 0x4003002B. The table fixes which of the two comes first for each property.
TEST_F(TypeLibrary, PlateSlots) {
    // Parameter names repeated across many rows, kept short so each row fits on one line.
    const std::u16string D = u"Default";
    const std::u16string F = u"bForceRefresh";
    expectSlots(
        IID__ZEL_HID_PlateDevice,
        {{7, GET, 0x4003002B, "-> BSTR", {u"Key"}},
         {8, LET, 0x4003002B, "BSTR", {u"Key"}},
         {9, LET, 0x68030015, "bool, BSTR", {u"DevicePathName", u"ReOpen"}},
         {10, GET, 0x68030015, "bool -> BSTR", {u"DevicePathName", u"ReOpen"}},
         {11, GET, 0x68030014, "-> long", {u"HID"}},
         {12, GET, 0x68030013, "-> bool", {u"DeviceIsOpen"}},
         {13, GET, 0x68030012, "-> bool", {u"DeviceIsInitialized"}},
         {14, GET, 0x68030011, "-> bool", {u"AcquisitionON"}},
         {15, LET, 0x68030010, "bool, bool", {u"DeviceIsPolled", F}},
         {16, GET, 0x68030010, "bool -> bool", {u"DeviceIsPolled", F}},
         {17, LET, 0x6803000F, "bool, bool", {u"AnalogPowerON", F}},
         {18, GET, 0x6803000F, "bool -> bool", {u"AnalogPowerON", F}},
         {19, LET, 0x6803000E, "bool, bool", {u"AD_Sleep", F}},
         {20, GET, 0x6803000E, "bool -> bool", {u"AD_Sleep", F}},
         {21, GET, 0x6803000D, "-> byte", {u"FirmwareVersionMajor"}},
         {22, GET, 0x6803000C, "-> byte", {u"FirmwareVersionMinor"}},
         {23, LET, 0x6803000B, "BSTR", {u"SerialNumber"}},
         {24, GET, 0x6803000B, "-> BSTR", {u"SerialNumber"}},
         {25, LET, 0x6803000A, "long, long, float", {u"CalibMatElem", u"Row", u"Col"}},
         {26, GET, 0x6803000A, "long, long -> float", {u"CalibMatElem", u"Row", u"Col"}},
         {27, LET, 0x68030009, "float[]*", {u"CalibMat"}},
         {28, GET, 0x68030009, "-> float[]", {u"CalibMat"}},
         {29, LET, 0x68030008, "long, bool, long", {u"ZeroElem", u"ch", D}},
         {30, GET, 0x68030008, "long, bool -> long", {u"ZeroElem", u"ch", D}},
         {31, LET, 0x68030007, "bool, long[]*", {u"Zero", D}},
         {32, GET, 0x68030007, "bool -> long[]", {u"Zero", D}},
         {33, LET, 0x68030006, "bool, float", {u"AD_VExcitation", D}},
         {34, GET, 0x68030006, "bool -> float", {u"AD_VExcitation", D}},
         {35, LET, 0x68030005, "bool, float", {u"AD_Frequency", D}},
         {36, GET, 0x68030005, "bool -> float", {u"AD_Frequency", D}},
         {37, LET, 0x68030004, "bool, float", {u"AD_3DBFrequency", D}},
         {38, GET, 0x68030004, "bool -> float", {u"AD_3DBFrequency", D}},
         {39, LET, 0x68030003, "bool, short", {u"AD_TurboMode", D}},
         {40, GET, 0x68030003, "bool -> short", {u"AD_TurboMode", D}},
         {41, LET, 0x68030002, "bool, short", {u"AD_Decimation", D}},
         {42, GET, 0x68030002, "bool -> short", {u"AD_Decimation", D}},
         {43, LET, 0x68030001, "long", {u"AD_Oversampling"}},
         {44, GET, 0x68030001, "-> long", {u"AD_Oversampling"}},
         {45, LET, 0x68030000, "bool", {u"AD_BackgroundCal"}},
         {46, GET, 0x68030000, "-> bool", {u"AD_BackgroundCal"}},
         {47, CALL, 0x60030019, "bool, bool", {u"Acquire_Single", u"ReportSample", u"ReportForces"}},
         {48, CALL, 0x6003001A, "long, bool, long, long",
          {u"Acquire_Zero", u"Samples", u"ReportSample", u"ReportIntervalMS", u"SamplesToSkip"}},
         {49, CALL, 0x6003001B, "long, long, bool, bool, long, long",
          {u"Acquisition_start", u"Samples", u"StartFrame", u"ReportSample", u"ReportForces", u"ReportIntervalMS",
           u"SamplesToSkip"}},
         {50, CALL, 0x6003001C, "", {u"Acquisition_stop"}},
         {51, CALL, 0x6003001D, "long, bool, bool, long, long",
          {u"Capture_Converter_Start", u"StartFrame", u"ReportSample", u"ReportForces", u"ReportIntervalMS",
           u"SamplesToSkip"}},
         {52, CALL, 0x6003001E, "long", {u"Capture_Recording_Start", u"Samples"}},
         {53, CALL, 0x6003001F, "", {u"Capture_Recording_Stop"}},
         {54, CALL, 0x60030020, "", {u"Capture_Converter_Stop"}},
         {55, CALL, 0x60030021, "", {u"Acquire_Encoder"}},
         {56, CALL, 0x60030025, "", {u"CMD_ADSync"}},
         {57, CALL, 0x60030027, "-> long", {u"CMD_GetUSBFrame"}},
         {58, CALL, 0x60030029, "long, short, byte[]*", {u"CMD_EEPROMRead", u"Address", u"BytesToRead", u"EEPROMData"}},
         {59, CALL, 0x6003002A, "long, byte[]*", {u"CMD_EEPROMWrite", u"Address", u"EEPROMData"}},
         {60, CALL, 0x60030034, "", {u"CMD_CAL_Self"}},
         {61, CALL, 0x60030035, "", {u"CMD_CAL_Offset"}},
         {62, CALL, 0x60030036, "", {u"CMD_CAL_FullScale"}},
         {63, CALL, 0x60030037, "", {u"CMD_CAL_Pseudo"}},
         {64, GET, 0x68030041, "-> float", {u"Status_Temp_Max"}},
         {65, GET, 0x68030040, "-> float", {u"Status_Temp_Act"}},
         {66, GET, 0x6803003F, "-> float", {u"Status_Temp_Min"}},
         {67, GET, 0x6803003E, "-> double", {u"Status_TimeOn"}},
         {68, GET, 0x6803003D, "-> double", {u"Status_NUses"}},
         {69, LET, 0x6803003C, "VARIANT, DATE", {u"Date_LastCal", u"sOperator"}},
         {70, GET, 0x6803003C, "VARIANT -> DATE", {u"Date_LastCal", u"sOperator"}},
         {71, GET, 0x6803003B, "-> BSTR", {u"Oper_LastCal"}},
         {72, LET, 0x6803003A, "VARIANT, DATE", {u"Date_LastInsp", u"sOperator"}},
         {73, GET, 0x6803003A, "VARIANT -> DATE", {u"Date_LastInsp", u"sOperator"}},
         {74, GET, 0x68030039, "-> BSTR", {u"Oper_LastInsp"}},
         {75, LET, 0x68030038, "long", {u"AD_Resolution"}},
         {76, GET, 0x68030038, "-> long", {u"AD_Resolution"}},
         {77, CALL, 0x60030059, "short", {u"CMD_SetEncoder", u"Reset"}},
         {78, CALL, 0x6003005A, "bool, short", {u"CMD_GetStatus", u"ForceRead", u"Reset"}},
         {79, GET, 0x6803005E, "-> long", {u"DevType"}},
         {80, GET, 0x6803005D, "-> long", {u"VID"}},
         {81, GET, 0x6803005C, "-> long", {u"PID"}},
         {82, GET, 0x6803005B, "-> long", {u"RID"}}});
}

// The declared default of each optional parameter, as late-bound callers get it; "none" for an
// optional parameter without one.
struct Default {
    // Which dual interface to search. The member is found in its virtual-table description by name
    // and invoke kind.
    const IID& dual;
    std::u16string member;
    INVOKEKIND kind;
    // Index into the function's parameter array, so for a let it counts from the first parameter
    // before the new value.
    int parameter;  // 0-based
    // nullopt means the parameter is optional but must declare no default value.
    std::optional<double> value;
};

// For each row, finds the member, checks that the parameter is optional, and checks that it
// declares a default exactly when the row gives one and with that value.
TEST_F(TypeLibrary, OptionalParametersCarryTheirDefaults) {
    const std::optional<double> none;
    // Automation true is VARIANT_TRUE, which is -1 as a number.
    const double yes = -1;  // an automation true
    const Default defaults[] = {
        // The vendor default is the core's own constant.
        {IID__ZEL_HID_Devices, u"PlateDevicesOpen", CALL, 0, PlateVendorID},
        {IID__ZEL_HID_Devices, u"PlateDevicesOpen", CALL, 1, 1},
        {IID__ZEL_HID_Devices, u"PlateDevicesOpen", CALL, 2, 0},
        {IID__ZEL_HID_Devices, u"PlateDevicesRegister", CALL, 0, PlateVendorID},
        {IID__ZEL_HID_Devices, u"PlateDevicesRegister", CALL, 1, 1},
        {IID__ZEL_HID_Devices, u"PlateDevicesRegister", CALL, 2, 0},
        {IID__ZEL_HID_PlateDevice, u"DevicePathName", LET, 0, 0},
        {IID__ZEL_HID_PlateDevice, u"DevicePathName", GET, 0, 0},
        {IID__ZEL_HID_PlateDevice, u"ZeroElem", GET, 1, 0},
        {IID__ZEL_HID_PlateDevice, u"Acquire_Single", CALL, 0, yes},
        {IID__ZEL_HID_PlateDevice, u"Acquire_Single", CALL, 1, yes},
        {IID__ZEL_HID_PlateDevice, u"Acquire_Zero", CALL, 1, yes},
        {IID__ZEL_HID_PlateDevice, u"Acquire_Zero", CALL, 2, 200},
        {IID__ZEL_HID_PlateDevice, u"Acquire_Zero", CALL, 3, -1},
        {IID__ZEL_HID_PlateDevice, u"Acquisition_start", CALL, 0, -1},
        {IID__ZEL_HID_PlateDevice, u"Acquisition_start", CALL, 1, -1},
        {IID__ZEL_HID_PlateDevice, u"Acquisition_start", CALL, 2, yes},
        {IID__ZEL_HID_PlateDevice, u"Acquisition_start", CALL, 3, yes},
        {IID__ZEL_HID_PlateDevice, u"Acquisition_start", CALL, 4, 200},
        {IID__ZEL_HID_PlateDevice, u"Acquisition_start", CALL, 5, -1},
        {IID__ZEL_HID_PlateDevice, u"Capture_Converter_Start", CALL, 0, -1},
        {IID__ZEL_HID_PlateDevice, u"Capture_Converter_Start", CALL, 3, 0},
        {IID__ZEL_HID_PlateDevice, u"Capture_Converter_Start", CALL, 4, -1},
        {IID__ZEL_HID_PlateDevice, u"Capture_Recording_Start", CALL, 0, -1},
        {IID__ZEL_HID_PlateDevice, u"Date_LastCal", GET, 0, none},
        {IID__ZEL_HID_PlateDevice, u"Date_LastInsp", LET, 0, none},
        {IID__ZEL_HID_PlateDevice, u"CMD_SetEncoder", CALL, 0, 0},
        {IID__ZEL_HID_PlateDevice, u"CMD_GetStatus", CALL, 0, 0},
        {IID__ZEL_HID_PlateDevice, u"CMD_GetStatus", CALL, 1, 0},
    };
    // A row that matches no member fails through found staying false. Names alone are ambiguous
    // here, because a let and a get share both name and identifier.
    for (const Default& d : defaults) {
        SCOPED_TRACE(std::string(d.member.begin(), d.member.end()) + " parameter " + std::to_string(d.parameter));
        const ComPtr<ITypeInfo> vtable = vtableOf(d.dual);
        TYPEATTR* attributes = nullptr;
        vtable->GetTypeAttr(&attributes);
        const UINT functions = attributes->cFuncs;
        vtable->ReleaseTypeAttr(attributes);
        bool found = false;
        // Stops at the first function whose name and invoke kind both match, so each row checks a
        // single member.
        for (UINT i = 0; i < functions && !found; ++i) {
            FUNCDESC* function = nullptr;
            vtable->GetFuncDesc(i, &function);
            BSTR name = nullptr;
            // GetDocumentation by member identifier gives the member's name. For a let and a get
            // this is the same name, which is why the invoke kind is compared as well.
            vtable->GetDocumentation(function->memid, &name, nullptr, nullptr, nullptr);
            if (com::textOf(name) == d.member && function->invkind == d.kind) {
                found = true;
                const PARAMDESC& parameter = function->lprgelemdescParam[d.parameter].paramdesc;
                EXPECT_TRUE(parameter.wParamFlags & PARAMFLAG_FOPT);
                EXPECT_EQ((parameter.wParamFlags & PARAMFLAG_FHASDEFAULT) != 0, d.value.has_value());
                // Compares values only when a default is both expected and declared. A mismatch in
                // presence has already failed the check above.
                if (d.value && (parameter.wParamFlags & PARAMFLAG_FHASDEFAULT)) {
                    Value value;
                    ::VariantCopy(&value.get(), &parameter.pparamdescex->varDefaultValue);
                    // Every default is compared as a double, so one numeric column covers the
                    // short, long, bool and vendor defaults alike.
                    EXPECT_EQ(value.asDouble(), *d.value);
                }
            }
            ::SysFreeString(name);
            vtable->ReleaseFuncDesc(function);
        }
        // Each row must name a member that exists with that invoke kind.
        EXPECT_TRUE(found);
    }
}

// Checks each event by its dispatch identifier: the event's name and parameter names in full, that
// it returns void, and its parameter types.
TEST_F(TypeLibrary, EventInterfacesListTheirEventsWithTheirParameters) {
    struct Event {
        const IID& events;
        DISPID id;
        std::string signature;
        std::vector<std::u16string> names;
    };
    const Event events[] = {
        {DIID___ZEL_HID_Devices, 1, "", {u"PlateListUpdateBegin"}},
        {DIID___ZEL_HID_Devices, 2, "BSTR, BSTR", {u"PlateArrived", u"DevicePath", u"SerialNumber"}},
        {DIID___ZEL_HID_Devices, 3, "BSTR, BSTR", {u"PlateRemoved", u"DevicePath", u"SerialNumber"}},
        {DIID___ZEL_HID_Devices, 4, "BSTR", {u"PlateNotResponding", u"DevicePath"}},
        {DIID___ZEL_HID_Devices, 5, "long, long, bool", {u"PlateListUpdateDone", u"Plates", u"HIDs", u"Changed"}},
        {DIID___ZEL_HID_PlateDevice, 1, "long", {u"EncoderIn", u"Count"}},
        {DIID___ZEL_HID_PlateDevice, 2, "long, long[]*, float[]*",
         {u"SampleIn", u"Sample", u"ConverterData", u"ConverterVolts"}},
        {DIID___ZEL_HID_PlateDevice, 3, "long, float[]*, float[]*",
         {u"ForcesIn", u"Sample", u"Forces", u"ConverterVolts"}},
        {DIID___ZEL_HID_PlateDevice, 4, "long, double[]*, double[]*, double[]*",
         {u"ZeroDone", u"Samples", u"ZeroAve", u"ZeroSD", u"ZeroRMS"}},
        {DIID___ZEL_HID_PlateDevice, 5, "long, float[]*, float[]*", {u"TestDone", u"Samples", u"Forces", u"Volts"}},
        {DIID___ZEL_HID_PlateDevice, 6, "long", {u"BufferOverRun", u"Samples"}},
        {DIID___ZEL_HID_PlateDevice, 7, "long", {u"DataClipped", u"Samples"}},
        {DIID___ZEL_HID_PlateDevice, 8, "", {u"ReadTimeout"}},
        {DIID___ZEL_HID_PlateDevice, 9, "", {u"WriteTimeout"}},
        {DIID___ZEL_HID_PlateDevice, 10, "", {u"Removal"}},
    };
    for (const Event& e : events) {
        SCOPED_TRACE(narrow(e.names[0]));
        const ComPtr<ITypeInfo> type = info(e.events);
        BSTR names[8] = {};
        UINT count = 0;
        // On a dispinterface, GetNames for an event yields its name and then every parameter name.
        // An event has no result or new value, so the full list is compared without trimming.
        ASSERT_HRESULT_SUCCEEDED(type->GetNames(e.id, names, 8, &count));
        std::vector<std::u16string> actual;
        for (UINT n = 0; n < count; ++n) {
            actual.push_back(com::textOf(names[n]));
            ::SysFreeString(names[n]);
        }
        EXPECT_EQ(actual, e.names);

        ComPtr<ITypeInfo2> described;
        // GetFuncIndexOfMemId is only on ITypeInfo2; it maps the dispatch identifier to the
        // function index that GetFuncDesc needs.
        ASSERT_HRESULT_SUCCEEDED(type.As(&described));
        UINT index = 0;
        ASSERT_HRESULT_SUCCEEDED(described->GetFuncIndexOfMemId(e.id, INVOKE_FUNC, &index));
        FUNCDESC* function = nullptr;
        ASSERT_HRESULT_SUCCEEDED(type->GetFuncDesc(index, &function));
        // Events are declared to return void, unlike the virtual-table members, which all return
        // HRESULT.
        EXPECT_EQ(typeText(type.Get(), function->elemdescFunc.tdesc), "void");
        EXPECT_EQ(signatureOf(type.Get(), *function), e.signature);
        type->ReleaseFuncDesc(function);
    }
}

}  // namespace
}  // namespace ravurevare::test
