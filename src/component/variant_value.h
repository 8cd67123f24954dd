#pragma once
// An automation VARIANT owned by the component: cleared when it goes.

#include "platform/win32/windows_headers.h"

#include <oleauto.h>

namespace ravurevare::com {

class VariantValue {
public:
    VariantValue() { ::VariantInit(&value_); }
    ~VariantValue() { ::VariantClear(&value_); }
    VariantValue(const VariantValue&) = delete;
    VariantValue& operator=(const VariantValue&) = delete;

    VARIANT* get() { return &value_; }
    const VARIANT& operator*() const { return value_; }
    const VARIANT* operator->() const { return &value_; }

private:
    VARIANT value_;
};

}  // namespace ravurevare::com
