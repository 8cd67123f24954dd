// A small script host for the tests: runs a VBScript (.vbs) or JScript (.js) file with the
// WScript object of host_object.h, on a single-threaded apartment, and reports script errors.
//     ravurevare_script_host <script file>
// Exits with 0, or 1 after a script error or when the script cannot be run.

#include "platform/win32/windows_headers.h"

#include <activscp.h>
#include <oleauto.h>
#include <shellapi.h>
#include <wrl/client.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "host_object.h"

namespace ravurevare::test {
namespace {

using Microsoft::WRL::ComPtr;

// Engine callbacks for one run: it hands the engine the WScript host object and records whether
// any script error was reported.
class ScriptSite final : public IActiveScriptSite {
public:
    explicit ScriptSite(IDispatch& host) : host_(host) {}

    bool failed() const { return failed_; }

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IUnknown || iid == IID_IActiveScriptSite) {
            *object = static_cast<IActiveScriptSite*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }  // lives on main's stack
    STDMETHODIMP_(ULONG) Release() override { return 1; }

    STDMETHODIMP GetLCID(LCID* lcid) override {
        *lcid = LOCALE_USER_DEFAULT;
        return S_OK;
    }
    // Only the name WScript, compared without case, is known, and the pointers asked for are
    // cleared before any answer.
    STDMETHODIMP GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** item, ITypeInfo** info) override {
        if (info != nullptr) *info = nullptr;
        if (item != nullptr) *item = nullptr;
        if (_wcsicmp(name, L"WScript") != 0) return TYPE_E_ELEMENTNOTFOUND;
        // No type information exists, so any request that includes it fails, even one that also
        // asks for the IUnknown.
        if (mask & SCRIPTINFO_ITYPEINFO) return TYPE_E_ELEMENTNOTFOUND;
        if (mask & SCRIPTINFO_IUNKNOWN) *item = &host_;
        return S_OK;
    }
    STDMETHODIMP GetDocVersionString(BSTR* version) override {
        *version = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
    STDMETHODIMP OnStateChange(SCRIPTSTATE) override { return S_OK; }
    // Setting failed_ makes run exit with 1 even when every engine call succeeded.
    STDMETHODIMP OnScriptError(IActiveScriptError* error) override {
        failed_ = true;
        EXCEPINFO exception{};
        error->GetExceptionInfo(&exception);
        DWORD context = 0;
        ULONG line = 0;
        LONG column = 0;
        error->GetSourcePosition(&context, &line, &column);
        std::fprintf(stderr, "script error, line %lu: %ls (0x%08lx) %ls\n", line + 1,
                     exception.bstrDescription ? exception.bstrDescription : L"", static_cast<unsigned long>(exception.scode),
                     exception.bstrSource ? exception.bstrSource : L"");
        ::SysFreeString(exception.bstrSource);
        ::SysFreeString(exception.bstrDescription);
        ::SysFreeString(exception.bstrHelpFile);
        return S_OK;
    }
    STDMETHODIMP OnEnterScript() override { return S_OK; }
    STDMETHODIMP OnLeaveScript() override { return S_OK; }

private:
    IDispatch& host_;
    bool failed_ = false;
};

// The file's bytes are decoded as UTF-8; an unopenable or empty file gives empty text.
std::wstring readScript(const std::wstring& path) {
    std::ifstream file(path.c_str(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), size);
    return text;
}

int run(const std::wstring& path) {
    // The ".js" ending is compared without case and needs at least one character before it; every
    // other path runs as VBScript.
    const bool jscript = path.size() > 3 && _wcsicmp(path.c_str() + path.size() - 3, L".js") == 0;
    CLSID engineClass{};
    ComPtr<IActiveScript> engine;
    ComPtr<IActiveScriptParse> parser;
    if (FAILED(::CLSIDFromProgID(jscript ? L"JScript" : L"VBScript", &engineClass)) ||
        FAILED(::CoCreateInstance(engineClass, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&engine))) ||
        FAILED(engine.As(&parser))) {
        std::fprintf(stderr, "no script engine\n");
        return 1;
    }
    const std::wstring text = readScript(path);
    // host and site are declared after engine, so they are destroyed before it, which is why Close
    // comes first.
    HostObject host(*engine.Get());
    ScriptSite site(host);
    EXCEPINFO exception{};
    // The steps stop at the first failure; WScript must be named before parsing, and the connected
    // state is what lets event sinks call into the script.
    const bool ran = SUCCEEDED(engine->SetScriptSite(&site)) && SUCCEEDED(parser->InitNew()) &&
                     SUCCEEDED(engine->AddNamedItem(L"WScript", SCRIPTITEM_ISVISIBLE)) &&
                     SUCCEEDED(parser->ParseScriptText(text.c_str(), nullptr, nullptr, nullptr, 0, 0, 0, nullptr,
                                                      &exception)) &&
                     SUCCEEDED(engine->SetScriptState(SCRIPTSTATE_CONNECTED));
    // Close makes the engine give up the site, the WScript item and the script dispatch before the
    // host and its connections are destroyed.
    engine->Close();
    return ran && !site.failed() ? 0 : 1;
}

}  // namespace
}  // namespace ravurevare::test

// Exits with 2 on wrong usage, or with 1 when COM or the script fails.
int main() {
    int count = 0;
    LPWSTR* arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (arguments == nullptr || count != 2) {
        std::fprintf(stderr, "usage: ravurevare_script_host <script.vbs|script.js>\n");
        return 2;
    }
    const std::wstring path = arguments[1];
    ::LocalFree(arguments);
    // A single-threaded apartment is set up here, so that calls and events reach the script on
    // this thread while Sleep pumps messages.
    if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
    const int exitCode = ravurevare::test::run(path);
    ::CoUninitialize();
    return exitCode;
}
