// Self-registration through regsvr32, as an installer runs it: the keys it writes and that
// unregistering removes them again. In a 64-bit prefix both DLLs are registered side by side,
// and unregistering either one leaves what the other needs.
//
// The DLLs are named by the environment: RAVUREVARE_DLL (this bitness) and, for a 64-bit
// build, RAVUREVARE_DLL32, or RAVUREVARE_DLL32_SKIPPED with the reason why the build machine
// cannot run the 32-bit one. The test leaves the registration of this bitness as it found it.

#include "platform/win32/windows_headers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "com_client.h"
#include "platform/win32/registry_key.h"

namespace ravurevare::test {
namespace {

using platform::RegistryKey;

enum class Bitness { b32, b64 };

std::wstring environment(const wchar_t* name) {
    wchar_t value[1024];
    const DWORD length = ::GetEnvironmentVariableW(name, value, 1024);
    return length > 0 && length < 1024 ? std::wstring(value, length) : std::wstring();
}

std::wstring guidText(REFGUID guid) {
    wchar_t text[40];
    ::StringFromGUID2(guid, text, 40);
    return text;
}

// The registry as a program of that bitness sees HKEY_CLASSES_ROOT; no bitness for the keys
// that both share (programmatic identifiers, type libraries).
REGSAM viewOf(std::optional<Bitness> bitness) {
    if (!bitness) return 0;
    return *bitness == Bitness::b64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
}
constexpr std::optional<Bitness> kShared;

// A string value of a key under HKEY_CLASSES_ROOT, or nothing when the key is not there.
std::optional<std::wstring> classesValue(std::optional<Bitness> view, const std::wstring& key,
                                         const wchar_t* name = nullptr) {
    RegistryKey opened;
    if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_QUERY_VALUE | viewOf(view), opened.receive()) !=
        ERROR_SUCCESS)
        return std::nullopt;
    wchar_t data[1024] = {};
    DWORD size = sizeof data - sizeof(wchar_t);
    if (::RegQueryValueExW(opened.get(), name, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size) != ERROR_SUCCESS)
        return std::wstring();
    return std::wstring(data);
}

// Runs the regsvr32 of that bitness and returns its exit code.
DWORD regsvr32(Bitness bitness, const std::wstring& arguments) {
    wchar_t windows[MAX_PATH];
    ::GetWindowsDirectoryW(windows, MAX_PATH);
#ifdef _WIN64
    const wchar_t* system = bitness == Bitness::b64 ? L"\\system32" : L"\\syswow64";
#else
    (void)bitness;
    const wchar_t* system = L"\\system32";
#endif
    std::wstring command = L"\"" + std::wstring(windows) + system + L"\\regsvr32.exe\" /s " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return ~0ul;
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = ~0ul;
    ::GetExitCodeProcess(process.hProcess, &exitCode);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return exitCode;
}

const std::wstring kProgId = L"ZEL_USBHIDIO.ZEL_HID_Devices";

std::wstring classKey(REFCLSID clsid) { return L"CLSID\\" + guidText(clsid); }
std::wstring serverKey(REFCLSID clsid) { return classKey(clsid) + L"\\InprocServer32"; }
std::wstring typeLibraryKey(Bitness platform) {
    return L"TypeLib\\" + guidText(LIBID_ZEL_USBHIDIO) + L"\\1.2\\0\\" + (platform == Bitness::b64 ? L"win64" : L"win32");
}

#ifdef _WIN64
constexpr Bitness kOwnBitness = Bitness::b64;
#else
constexpr Bitness kOwnBitness = Bitness::b32;
#endif

// What a registered DLL of that bitness provides, checked key by key.
void expectRegistered(Bitness bitness, const std::wstring& dll) {
    for (const CLSID* clsid : {&CLSID_ZEL_HID_Devices, &CLSID_ZEL_HID_PlateDevice, &CLSID_ZEL_HID_Plates}) {
        EXPECT_EQ(classesValue(bitness, serverKey(*clsid)), dll);
        EXPECT_EQ(classesValue(bitness, serverKey(*clsid), L"ThreadingModel"), L"Apartment");
    }
    EXPECT_EQ(classesValue(bitness, classKey(CLSID_ZEL_HID_Devices) + L"\\ProgID"), kProgId);
    EXPECT_FALSE(classesValue(bitness, classKey(CLSID_ZEL_HID_Plates) + L"\\ProgID"));
    EXPECT_EQ(classesValue(kShared, kProgId + L"\\CLSID"), guidText(CLSID_ZEL_HID_Devices));
    EXPECT_EQ(classesValue(kShared, typeLibraryKey(bitness)), dll);
    EXPECT_TRUE(classesValue(bitness, L"Interface\\" + guidText(IID__ZEL_HID_PlateDevice)));
}

void expectClassesGone(Bitness bitness) {
    for (const CLSID* clsid : {&CLSID_ZEL_HID_Devices, &CLSID_ZEL_HID_PlateDevice, &CLSID_ZEL_HID_Plates})
        EXPECT_FALSE(classesValue(bitness, classKey(*clsid)));
    EXPECT_FALSE(classesValue(kShared, typeLibraryKey(bitness)));
}

void expectNothingLeft(Bitness bitness) {
    expectClassesGone(bitness);
    EXPECT_FALSE(classesValue(kShared, kProgId));
    EXPECT_FALSE(classesValue(kShared, L"TypeLib\\" + guidText(LIBID_ZEL_USBHIDIO)));
    EXPECT_FALSE(classesValue(bitness, L"Interface\\" + guidText(IID__ZEL_HID_PlateDevice)));
}

class Registration : public testing::Test {
protected:
    void SetUp() override {
        dll_ = environment(L"RAVUREVARE_DLL");
        ASSERT_FALSE(dll_.empty()) << "RAVUREVARE_DLL names the DLL to register";
        wasRegistered_ = classesValue(kOwnBitness, serverKey(CLSID_ZEL_HID_Devices)).has_value();
    }
    void TearDown() override {
        if (wasRegistered_) {
            EXPECT_EQ(regsvr32(kOwnBitness, quoted(dll_)), 0u);
        }
    }
    static std::wstring quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

    std::wstring dll_;
    bool wasRegistered_ = false;
};

TEST_F(Registration, RegisterWritesTheClassesIdentifierAndTypeLibraryAndUnregisterRemovesThem) {
    ASSERT_EQ(regsvr32(kOwnBitness, quoted(dll_)), 0u);
    expectRegistered(kOwnBitness, dll_);
    // Registering again changes nothing.
    ASSERT_EQ(regsvr32(kOwnBitness, quoted(dll_)), 0u);
    expectRegistered(kOwnBitness, dll_);

    ASSERT_EQ(regsvr32(kOwnBitness, L"/u " + quoted(dll_)), 0u);
    expectNothingLeft(kOwnBitness);
    // Unregistering what is not registered is no failure.
    EXPECT_EQ(regsvr32(kOwnBitness, L"/u " + quoted(dll_)), 0u);
}

#ifdef _WIN64
TEST_F(Registration, BothBitnessesLiveSideBySideAndUnregisterApart) {
    // The 32-bit regsvr32 is a 32-bit program: where the machine runs none, the build says why.
    const std::wstring missing = environment(L"RAVUREVARE_DLL32_SKIPPED");
    if (!missing.empty()) GTEST_SKIP() << "32-bit programs cannot run: " << std::string(missing.begin(), missing.end());
    const std::wstring dll32 = environment(L"RAVUREVARE_DLL32");
    ASSERT_FALSE(dll32.empty()) << "RAVUREVARE_DLL32 names the 32-bit DLL";

    ASSERT_EQ(regsvr32(Bitness::b64, quoted(dll_)), 0u);
    ASSERT_EQ(regsvr32(Bitness::b32, quoted(dll32)), 0u);
    expectRegistered(Bitness::b64, dll_);
    expectRegistered(Bitness::b32, dll32);

    // Either one goes without taking what the other uses.
    ASSERT_EQ(regsvr32(Bitness::b32, L"/u " + quoted(dll32)), 0u);
    expectClassesGone(Bitness::b32);
    expectRegistered(Bitness::b64, dll_);

    ASSERT_EQ(regsvr32(Bitness::b32, quoted(dll32)), 0u);
    ASSERT_EQ(regsvr32(Bitness::b64, L"/u " + quoted(dll_)), 0u);
    expectClassesGone(Bitness::b64);
    expectRegistered(Bitness::b32, dll32);

    // The last one takes everything with it.
    ASSERT_EQ(regsvr32(Bitness::b32, L"/u " + quoted(dll32)), 0u);
    expectNothingLeft(Bitness::b32);
    expectNothingLeft(Bitness::b64);
}
#endif

}  // namespace
}  // namespace ravurevare::test
