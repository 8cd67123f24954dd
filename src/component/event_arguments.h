#pragma once
// Raising one event on the sinks of a connection point, with its arguments.
//
// Arrays go to the sinks by reference and stay the component's: during the call an array is
// locked and fixed in size, so a sink can read it but neither free nor resize it; an array that
// a sink puts into the by-reference slot instead is freed, and the next sink gets the
// component's array again. The three-element arrays of the data events are made once per plate
// and refilled for each event, so the data path allocates nothing.

#include "platform/win32/windows_headers.h"

#include <oleauto.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "component/connection_point.h"
#include "component/safe_array.h"

namespace ravurevare::com {

// An array that events pass by reference: the array of an element type, or none (null, an
// array without elements).
class EventArray {
public:
    // Takes the array over, and fixes its size.
    EventArray(VARTYPE elementType, SAFEARRAY* array);
    template <typename T>
    explicit EventArray(const BoundedArray<T>& values) : EventArray(ElementType<T>::value, newSafeArray(values)) {}
    template <typename T>
    explicit EventArray(const BoundedArray2D<T>& values) : EventArray(ElementType<T>::value, newSafeArray(values)) {}
    ~EventArray() { ::SafeArrayDestroy(array_); }
    EventArray(const EventArray&) = delete;
    EventArray& operator=(const EventArray&) = delete;

    SAFEARRAY* get() const { return array_; }
    // Locks the array, puts it into the slot and points the argument at the slot. Each call
    // has slots of its own, so an event raised while a sink handles the same event (its
    // handler let messages run) lends the array again without disturbing the first.
    void lend(VARIANT& argument, SAFEARRAY*& slot);
    // Puts the array back into the slot, freeing what a sink left there in its place.
    void reclaim(SAFEARRAY*& slot);
    // Reclaims it and unlocks it.
    void takeBack(SAFEARRAY*& slot);

private:
    VARTYPE elementType_;
    SAFEARRAY* array_;
};

// The channel values of one sample (channels 0 to 2), refilled for each event.
template <typename T>
class ChannelArray : public EventArray {
public:
    ChannelArray() : EventArray(BoundedArray<T>(0, 2)) {}
    ChannelArray& fill(std::span<const T, 3> values) {
        const SafeArrayData data(get());
        std::copy(values.begin(), values.end(), data.elements<T>().begin());
        return *this;
    }
};

// The arguments of one event, added in the order the event interface declares them.
class EventCall {
public:
    explicit EventCall(ConnectionPoint& point) : point_(point) {}
    ~EventCall();
    EventCall(const EventCall&) = delete;
    EventCall& operator=(const EventCall&) = delete;

    EventCall& add(std::int32_t value);
    EventCall& add(bool value);
    EventCall& add(const std::u16string& value);
    EventCall& add(EventArray& array);
    // A copy of the values, made for this call alone.
    EventCall& add(const BoundedArray2D<float>& values);
    void raise(DISPID event);

private:
    static constexpr std::size_t kMostArguments = 4;
    VARIANT& next();
    // Each sink gets the arrays as they were lent, whatever the sink before it did.
    void reclaimArrays();

    ConnectionPoint& point_;
    std::array<VARIANT, kMostArguments> arguments_{};
    std::array<EventArray*, kMostArguments> lent_{};
    std::array<SAFEARRAY*, kMostArguments> slots_{};
    std::array<std::unique_ptr<EventArray>, kMostArguments> copies_{};
    std::size_t count_ = 0;
};

// Raises the event with the arguments that `build` adds to its call. An event that cannot be
// raised (no memory for its arguments) is lost: the work that raised it goes on, as it would
// with no sink listening.
template <typename Build>
void raiseEvent(ConnectionPoint& point, DISPID event, Build&& build) noexcept {
    if (!point.hasSinks()) return;
    // A handler may release the host's last reference to the object: the object, its sinks and
    // the arrays lent to them live until the raise is over.
    const Microsoft::WRL::ComPtr<IConnectionPoint> keepAlive(&point);
    try {
        EventCall call(point);
        build(call);
        call.raise(event);
    } catch (...) {
    }
}

}  // namespace ravurevare::com
