#include "component/registration.h"

#include <oleauto.h>

#include <string>

#include "component/com_error.h"
#include "component/module.h"
#include "component/type_library.h"
#include "component/zel_usbhidio.h"
#include "platform/win32/registry_key.h"

namespace ravurevare::com {
namespace {

using platform::RegistryKey;

struct ComponentClass {
    const CLSID& clsid;
    const wchar_t* name;
    bool creatable;
};
const ComponentClass kClasses[] = {
    {CLSID_ZEL_HID_Devices, L"ZEL_HID_Devices", true},
    {CLSID_ZEL_HID_PlateDevice, L"ZEL_HID_PlateDevice", false},
    {CLSID_ZEL_HID_Plates, L"ZEL_HID_Plates", false},
};
constexpr const wchar_t* kLibraryName = L"ZEL_USBHIDIO";
constexpr WORD kLibraryMajor = 1;
constexpr WORD kLibraryMinor = 2;
constexpr const wchar_t* kLibraryVersion = L"1.2";

#ifdef _WIN64
constexpr SYSKIND kOwnPlatform = SYS_WIN64;
constexpr const wchar_t* kOwnPlatformKey = L"win64";
constexpr REGSAM kOtherBitnessView = KEY_WOW64_32KEY;
#else
constexpr SYSKIND kOwnPlatform = SYS_WIN32;
constexpr const wchar_t* kOwnPlatformKey = L"win32";
constexpr REGSAM kOtherBitnessView = KEY_WOW64_64KEY;
#endif

std::wstring textOf(REFGUID guid) {
    wchar_t text[40];
    ::StringFromGUID2(guid, text, static_cast<int>(std::size(text)));
    return text;
}

std::wstring progIdOf(const ComponentClass& c) { return std::wstring(kLibraryName) + L"." + c.name; }

std::wstring classKeyOf(const ComponentClass& c) { return L"CLSID\\" + textOf(c.clsid); }

void checkRegistry(LSTATUS status) {
    if (status != ERROR_SUCCESS) throw ComFailure(HRESULT_FROM_WIN32(status));
}

// Creates the key (and those above it) under HKEY_CLASSES_ROOT and sets one string value of it
// (null name: its default value).
void setClassesValue(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
    RegistryKey opened;
    checkRegistry(::RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                    opened.receive(), nullptr));
    checkRegistry(::RegSetValueExW(opened.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))));
}

// Removes the key and everything below it; a key that is not there is no failure.
void deleteClassesTree(const std::wstring& key) {
    const LSTATUS status = ::RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
    if (status != ERROR_FILE_NOT_FOUND) checkRegistry(status);
}

void registerClass(const ComponentClass& c, const std::wstring& path) {
    const std::wstring key = classKeyOf(c);
    setClassesValue(key, nullptr, progIdOf(c));
    setClassesValue(key + L"\\InprocServer32", nullptr, path);
    setClassesValue(key + L"\\InprocServer32", L"ThreadingModel", L"Apartment");
    setClassesValue(key + L"\\TypeLib", nullptr, textOf(LIBID_ZEL_USBHIDIO));
    setClassesValue(key + L"\\Version", nullptr, kLibraryVersion);
    if (!c.creatable) return;
    setClassesValue(key + L"\\ProgID", nullptr, progIdOf(c));
    setClassesValue(progIdOf(c), nullptr, progIdOf(c));
    setClassesValue(progIdOf(c) + L"\\CLSID", nullptr, textOf(c.clsid));
}

bool classesKeyExists(const std::wstring& key, REGSAM view = 0) {
    RegistryKey opened;
    return ::RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_QUERY_VALUE | view, opened.receive()) ==
           ERROR_SUCCESS;
}

// Whether the DLL of the other bitness is registered (only on 64-bit Windows can it be).
bool otherBitnessRegistered() {
    return classesKeyExists(classKeyOf(kClasses[0]) + L"\\InprocServer32", kOtherBitnessView);
}

// This platform's entry of the type library's registration.
std::wstring ownTypeLibraryKey() {
    return L"TypeLib\\" + textOf(LIBID_ZEL_USBHIDIO) + L"\\" + kLibraryVersion + L"\\0\\" + kOwnPlatformKey;
}

}  // namespace

HRESULT registerServer() {
    return comBoundary(IID_NULL, [] {
        std::wstring path = modulePath();
        const TypeLibrary library;
        // The plain path: asked to register itself, the library would record an extended one.
        check(::RegisterTypeLib(library.get(), path.data(), nullptr));
        for (const ComponentClass& c : kClasses) registerClass(c, path);
    });
}

HRESULT unregisterServer() {
    return comBoundary(IID_NULL, [] {
        for (const ComponentClass& c : kClasses) deleteClassesTree(classKeyOf(c));
        if (otherBitnessRegistered()) {
            // The identifier, the interfaces and the library's key serve the other bitness too.
            deleteClassesTree(ownTypeLibraryKey());
            return;
        }
        for (const ComponentClass& c : kClasses)
            if (c.creatable) deleteClassesTree(progIdOf(c));
        // A library that is not registered is already where unregistering takes it.
        if (classesKeyExists(ownTypeLibraryKey()))
            check(::UnRegisterTypeLib(LIBID_ZEL_USBHIDIO, kLibraryMajor, kLibraryMinor, LOCALE_NEUTRAL, kOwnPlatform));
    });
}

}  // namespace ravurevare::com
