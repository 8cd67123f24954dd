/*
 * Builds the VARIANT arguments of one event and invokes each connected sink with them. Scalars and
 * strings are VARIANTs owned by the call and cleared by its destructor. Arrays are lent by
 * reference through the call's own slots; they are put back before each sink and unlocked when the
 * call ends.
 */
#include "component/event_arguments.h"

#include <algorithm>

#include "component/automation_values.h"
#include "component/com_error.h"

namespace ravurevare::com {

EventArray::EventArray(VARTYPE elementType, SAFEARRAY* array) : elementType_(elementType), array_(array) {
    // FADF_FIXEDSIZE makes SafeArrayRedim refuse the array, so a sink cannot resize it.
    if (array_ != nullptr) array_->fFeatures |= FADF_FIXEDSIZE;
}

void EventArray::lend(VARIANT& argument, SAFEARRAY*& slot) {
    if (array_ != nullptr) check(::SafeArrayLock(array_));
    slot = array_;
    V_VT(&argument) = VT_ARRAY | VT_BYREF | elementType_;
    V_ARRAYREF(&argument) = &slot;
}

void EventArray::reclaim(SAFEARRAY*& slot) {
    if (slot != array_) ::SafeArrayDestroy(slot);
    slot = array_;
}

void EventArray::takeBack(SAFEARRAY*& slot) {
    reclaim(slot);
    if (array_ != nullptr) ::SafeArrayUnlock(array_);
    slot = nullptr;
}

EventCall::~EventCall() {
    for (std::size_t i = 0; i < count_; ++i) {
        if (lent_[i] != nullptr)
            lent_[i]->takeBack(slots_[i]);
        else
            ::VariantClear(&arguments_[i]);
    }
}

VARIANT& EventCall::next() {
    // The call holds at most four arguments, so a fifth throws E_INVALIDARG. raiseEvent catches
    // that, and the event is lost.
    if (count_ == kMostArguments) throw ComFailure(E_INVALIDARG);
    VARIANT& argument = arguments_[count_++];
    ::VariantInit(&argument);
    return argument;
}

EventCall& EventCall::add(std::int32_t value) {
    VARIANT& argument = next();
    V_VT(&argument) = VT_I4;
    V_I4(&argument) = value;
    return *this;
}

EventCall& EventCall::add(bool value) {
    VARIANT& argument = next();
    V_VT(&argument) = VT_BOOL;
    V_BOOL(&argument) = toVariantBool(value);
    return *this;
}

EventCall& EventCall::add(const std::u16string& value) {
    VARIANT& argument = next();
    // The BSTR is made before the type is set. If newBstr throws, the VARIANT stays VT_EMPTY and
    // the destructor's VariantClear has nothing to free.
    V_BSTR(&argument) = newBstr(value);
    V_VT(&argument) = VT_BSTR;
    return *this;
}

EventCall& EventCall::add(EventArray& array) {
    VARIANT& argument = next();
    // next() has just advanced count_, so count_ - 1 is the index of this argument, its slot and
    // its lent_ entry.
    array.lend(argument, slots_[count_ - 1]);
    lent_[count_ - 1] = &array;
    return *this;
}

EventCall& EventCall::add(const BoundedArray2D<float>& values) {
    auto copy = std::make_unique<EventArray>(values);
    add(*copy);
    // The call owns the copy. Its destructor body takes the array back and unlocks it before the
    // copies_ member is destroyed, because SafeArrayDestroy refuses an array that is still locked.
    copies_[count_ - 1] = std::move(copy);
    return *this;
}

void EventCall::reclaimArrays() {
    for (std::size_t i = 0; i < count_; ++i)
        if (lent_[i] != nullptr) lent_[i]->reclaim(slots_[i]);
}

void EventCall::raise(DISPID event) {
    // Dispatch takes the arguments last first.
    std::array<VARIANT, kMostArguments> reversed;
    // Invoke expects the arguments in reverse order. For PlateListUpdateDone(Plates, HIDs,
    // Changed), rgvarg[0] is Changed and rgvarg[2] is Plates.
    std::reverse_copy(arguments_.begin(), arguments_.begin() + count_, reversed.begin());
    DISPPARAMS parameters{reversed.data(), nullptr, static_cast<UINT>(count_), 0};
    // A sink's failure does not keep the others from hearing the event.
    point_.forEachSink([&](IDispatch* sink) {
        // The reversed VARIANTs are shallow copies, but each by-reference array argument points
        // into slots_. Reclaiming the slots before every sink therefore restores what that sink
        // sees.
        reclaimArrays();
        // The sink's HRESULT is ignored, and the next sink is called regardless.
        sink->Invoke(event, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &parameters, nullptr, nullptr, nullptr);
    });
}

}  // namespace ravurevare::com
