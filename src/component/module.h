#pragma once
// The DLL as a whole: its handle and file path, and the counts that decide whether it may be
// unloaded. Every COM object of the component holds one ModuleObject while it lives; each
// IClassFactory::LockServer(TRUE) holds one lock until its LockServer(FALSE).

#include "platform/win32/windows_headers.h"

#include <string>

namespace ravurevare::com {

void setModuleHandle(HMODULE module);
HMODULE moduleHandle();
// The full path of the DLL's file.
std::wstring modulePath();

void lockModule(bool lock);
// True when no object is alive and no lock is held.
bool moduleCanUnload();

class ModuleObject {
public:
    ModuleObject();
    ~ModuleObject();
    ModuleObject(const ModuleObject&) = delete;
    ModuleObject& operator=(const ModuleObject&) = delete;
};

}  // namespace ravurevare::com
