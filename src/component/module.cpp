/*
 * Keeps the DLL's handle in a plain global that DllMain sets at process attach. It counts live
 * objects and server locks in atomics, and moduleCanUnload reads the two counts one after the
 * other.
 */
#include "component/module.h"

#include <atomic>

#include "component/com_error.h"

namespace ravurevare::com {
namespace {

HMODULE module_ = nullptr;
std::atomic<long> objects_{0};
std::atomic<long> locks_{0};

}  // namespace

void setModuleHandle(HMODULE module) { module_ = module; }

HMODULE moduleHandle() { return module_; }

std::wstring modulePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(module_, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) throw ComFailure(HRESULT_FROM_WIN32(::GetLastError()));
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        // A length equal to the buffer size means the path was cut short, so the buffer doubles
        // and the call repeats, for example from 260 to 520 characters.
        path.resize(path.size() * 2);
    }
}

void lockModule(bool lock) {
    if (lock)
        ++locks_;
    else
        --locks_;
}

bool moduleCanUnload() { return objects_ == 0 && locks_ == 0; }

ModuleObject::ModuleObject() { ++objects_; }

ModuleObject::~ModuleObject() { --objects_; }

}  // namespace ravurevare::com
