/*
 * Turns a host's VARIANT arguments into the core's types. Each function first copies the argument
 * through VariantCopyInd into an owned VariantValue, so a by-reference argument is read through
 * and the caller's VARIANT is left untouched, then converts that copy in place. A value that does
 * not convert becomes a type mismatch and Null becomes runtime error 94, both thrown for the
 * member's comBoundary to turn into an HRESULT.
 */
#include "component/automation_values.h"

#include "common/component_error.h"
#include "component/bstr.h"
#include "component/com_error.h"
#include "component/variant_value.h"

namespace ravurevare::com {
namespace {

constexpr std::int32_t kInvalidUseOfNull = 94;

// A host that leaves out an optional argument passes VT_ERROR holding DISP_E_PARAMNOTFOUND; any
// other error value is not taken as missing and ends in a type mismatch.
bool isMissing(const VARIANT& value) { return V_VT(&value) == VT_ERROR && V_ERROR(&value) == DISP_E_PARAMNOTFOUND; }

// The value converted by automation's own rules; a value that does not convert is a type
// mismatch, as in an automation host.
void convert(VariantValue& value, VARTYPE type) {
    // Source and destination are the same VARIANT, so the copy is converted in place.
    if (FAILED(::VariantChangeType(value.get(), value.get(), 0, type))) throw errors::typeMismatch();
}

}  // namespace

BSTR newBstr(const std::u16string& text) { return Bstr(text).release(); }

Variant coreVariantOf(const VARIANT& argument) {
    VariantValue value;
    check(::VariantCopyInd(value.get(), const_cast<VARIANT*>(&argument)));
    switch (V_VT(value.get())) {
        case VT_EMPTY:
            return {};
        case VT_ERROR:
            if (isMissing(*value)) return {};
            break;
        case VT_NULL:
            throw ComponentError(kInvalidUseOfNull, "Invalid use of Null");
        case VT_BOOL:
            return Variant(isTrue(V_BOOL(value.get())));
        case VT_BSTR:
            return Variant(textOf(V_BSTR(value.get())));
        case VT_UI1:
        case VT_I1:
        case VT_I2:
            // Each type here fits in 16 bits, so this cannot overflow: a VT_UI1 of 200 becomes the
            // 16-bit 200.
            convert(value, VT_I2);
            return Variant(static_cast<std::int16_t>(V_I2(value.get())));
        case VT_UI2:
        case VT_I4:
        case VT_INT:
            convert(value, VT_I4);
            return Variant(static_cast<std::int32_t>(V_I4(value.get())));
        case VT_UI4:
        case VT_UINT:
        case VT_I8:
        case VT_UI8:
        case VT_R4:
        case VT_R8:
        case VT_CY:
        case VT_DECIMAL:
            // Types that may pass the 32-bit range or carry a fraction become doubles: a VT_UI4 of
            // 4000000000 becomes 4e9.
            convert(value, VT_R8);
            return Variant(V_R8(value.get()));
        case VT_DATE:
            // A date is not a number to an automation host: it is taken as its text.
            convert(value, VT_BSTR);
            return Variant(textOf(V_BSTR(value.get())));
        default:
            break;
    }
    throw errors::typeMismatch();
}

std::optional<std::u16string> optionalStringOf(const VARIANT& argument) {
    VariantValue value;
    check(::VariantCopyInd(value.get(), const_cast<VARIANT*>(&argument)));
    // Tested on the copy, so a missing argument passed by reference is found too.
    if (isMissing(*value)) return std::nullopt;
    if (V_VT(value.get()) == VT_NULL) throw ComponentError(kInvalidUseOfNull, "Invalid use of Null");
    // Numbers and booleans become their text here, and an empty argument becomes the empty string.
    convert(value, VT_BSTR);
    return textOf(V_BSTR(value.get()));
}

}  // namespace ravurevare::com
