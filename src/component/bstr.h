#pragma once
// An automation string owned by the component: freed when it goes, unless it was handed on.

#include "platform/win32/windows_headers.h"

#include <oleauto.h>

#include <string>
#include <string_view>
#include <utility>

#include "component/com_error.h"

namespace ravurevare::com {

class Bstr {
public:
    Bstr() = default;
    explicit Bstr(std::u16string_view text)
        : value_(::SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<UINT>(text.size()))) {
        if (value_ == nullptr) throw ComFailure(E_OUTOFMEMORY);
    }
    ~Bstr() { ::SysFreeString(value_); }
    Bstr(Bstr&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
    Bstr& operator=(Bstr&& other) noexcept {
        std::swap(value_, other.value_);
        return *this;
    }

    BSTR get() const { return value_; }
    // Hands the string to a caller, who frees it.
    BSTR release() { return std::exchange(value_, nullptr); }

private:
    BSTR value_ = nullptr;
};

// The text of an automation string; a null string is the empty string.
inline std::u16string textOf(BSTR value) {
    return std::u16string(reinterpret_cast<const char16_t*>(value), ::SysStringLen(value));
}

}  // namespace ravurevare::com
