#pragma once
// The automation types of the interfaces and the core's C++ types, for the arguments and
// results the members pass: booleans, strings, variants and optional strings.

#include "platform/win32/windows_headers.h"

#include <oleauto.h>

#include <optional>
#include <string>

#include "common/variant.h"

namespace ravurevare::com {

inline VARIANT_BOOL toVariantBool(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }
// Any value but 0 is true, as automation hosts test it.
inline bool isTrue(VARIANT_BOOL value) { return value != VARIANT_FALSE; }

// A new automation string for the caller, who frees it.
BSTR newBstr(const std::u16string& text);

// The core's variant for a host's VARIANT (by reference or not). Empty, a missing argument and
// the numeric types map to their values; a string stays a string. Anything the members cannot
// take (an object, an array, Null) fails with "Type mismatch".
Variant coreVariantOf(const VARIANT& value);

// An optional string argument without default: nothing when the host left it out, else its
// text (numbers and dates converted as automation converts them).
std::optional<std::u16string> optionalStringOf(const VARIANT& value);

}  // namespace ravurevare::com
