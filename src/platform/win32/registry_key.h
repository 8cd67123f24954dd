#pragma once
// An open registry key, closed when it goes.

#include "platform/win32/windows_headers.h"

#include <utility>

namespace ravurevare::platform {

class RegistryKey {
public:
    RegistryKey() = default;
    ~RegistryKey() { reset(); }
    RegistryKey(RegistryKey&& other) noexcept : key_(std::exchange(other.key_, nullptr)) {}
    RegistryKey& operator=(RegistryKey&& other) noexcept {
        if (this != &other) {
            reset();
            key_ = std::exchange(other.key_, nullptr);
        }
        return *this;
    }

    HKEY get() const { return key_; }
    // For the calls that open or create a key into an HKEY*.
    HKEY* receive() {
        reset();
        return &key_;
    }

private:
    void reset() {
        if (key_ != nullptr) ::RegCloseKey(key_);
        key_ = nullptr;
    }

    HKEY key_ = nullptr;
};

}  // namespace ravurevare::platform
