#pragma once
// Automation safe arrays and the core's bounded arrays. Both keep their bounds and lay out a
// two-dimensional array with the first index varying fastest, so a conversion copies the
// elements as they are.
//
// An array that the host passes is taken as the core would take an automation array: with
// elements of another type it fails with "Type mismatch"; a missing array (null) or one with
// another number of dimensions than the member reads becomes an array without bounds, which
// the core refuses ("Subscript out of range") where it needs elements.

#include "platform/win32/windows_headers.h"

#include <oleauto.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>

#include "common/bounded_array.h"
#include "common/bounded_array_2d.h"
#include "common/component_error.h"
#include "component/com_error.h"

namespace ravurevare::com {

template <typename T>
struct ElementType;
template <>
struct ElementType<std::uint8_t> : std::integral_constant<VARTYPE, VT_UI1> {};
template <>
struct ElementType<std::int32_t> : std::integral_constant<VARTYPE, VT_I4> {};
template <>
struct ElementType<float> : std::integral_constant<VARTYPE, VT_R4> {};
template <>
struct ElementType<double> : std::integral_constant<VARTYPE, VT_R8> {};

// A safe array owned by the component: destroyed when it goes, unless it was handed on.
class SafeArray {
public:
    explicit SafeArray(SAFEARRAY* array = nullptr) : array_(array) {}
    ~SafeArray() { ::SafeArrayDestroy(array_); }
    SafeArray(SafeArray&& other) noexcept : array_(std::exchange(other.array_, nullptr)) {}
    SafeArray& operator=(SafeArray&& other) noexcept {
        std::swap(array_, other.array_);
        return *this;
    }
    SAFEARRAY* get() const { return array_; }
    SAFEARRAY* release() { return std::exchange(array_, nullptr); }

private:
    SAFEARRAY* array_;
};

// The elements of a safe array, locked in place while this lives.
class SafeArrayData {
public:
    explicit SafeArrayData(SAFEARRAY* array) : array_(array) { check(::SafeArrayAccessData(array_, &data_)); }
    ~SafeArrayData() { ::SafeArrayUnaccessData(array_); }
    SafeArrayData(const SafeArrayData&) = delete;
    SafeArrayData& operator=(const SafeArrayData&) = delete;

    template <typename T>
    std::span<T> elements() const {
        return {static_cast<T*>(data_), static_cast<std::size_t>(elementCount())};
    }

private:
    long elementCount() const {
        long count = 1;
        for (UINT d = 1; d <= ::SafeArrayGetDim(array_); ++d) {
            LONG lower = 0;
            LONG upper = -1;
            ::SafeArrayGetLBound(array_, d, &lower);
            ::SafeArrayGetUBound(array_, d, &upper);
            count *= upper - lower + 1;
        }
        return count;
    }

    SAFEARRAY* array_;
    void* data_ = nullptr;
};

namespace detail {

struct Bounds {
    LONG lower;
    LONG upper;
};

inline Bounds boundsOf(SAFEARRAY* array, UINT dimension) {
    Bounds bounds{};
    check(::SafeArrayGetLBound(array, dimension, &bounds.lower));
    check(::SafeArrayGetUBound(array, dimension, &bounds.upper));
    return bounds;
}

// Whether the host's array can be read as `dimensions` dimensions of T; an array of another
// element type fails.
template <typename T>
bool readable(SAFEARRAY* array, UINT dimensions) {
    if (array == nullptr) return false;
    VARTYPE type = VT_EMPTY;
    if (FAILED(::SafeArrayGetVartype(array, &type)) || type != ElementType<T>::value) throw errors::typeMismatch();
    return ::SafeArrayGetDim(array) == dimensions;
}

template <typename T>
SAFEARRAY* create(std::span<SAFEARRAYBOUND> bounds, std::span<const T> elements) {
    SafeArray array(::SafeArrayCreate(ElementType<T>::value, static_cast<UINT>(bounds.size()), bounds.data()));
    if (array.get() == nullptr) throw ComFailure(E_OUTOFMEMORY);
    const SafeArrayData data(array.get());
    std::copy(elements.begin(), elements.end(), data.elements<T>().begin());
    return array.release();
}

}  // namespace detail

// A new safe array with the array's bounds and elements; null for an array without bounds.
template <typename T>
SAFEARRAY* newSafeArray(const BoundedArray<T>& values) {
    if (!values.isDimensioned()) return nullptr;
    SAFEARRAYBOUND bounds[] = {{static_cast<ULONG>(values.count()), values.lbound()}};
    return detail::create<T>(bounds, values.elements());
}

template <typename T>
SAFEARRAY* newSafeArray(const BoundedArray2D<T>& values) {
    if (!values.isDimensioned()) return nullptr;
    SAFEARRAYBOUND bounds[] = {{static_cast<ULONG>(values.count(1)), values.lbound(1)},
                               {static_cast<ULONG>(values.count(2)), values.lbound(2)}};
    return detail::create<T>(bounds, values.elements());
}

template <typename T>
BoundedArray<T> boundedArrayOf(SAFEARRAY* array) {
    if (!detail::readable<T>(array, 1)) return {};
    const detail::Bounds bounds = detail::boundsOf(array, 1);
    if (bounds.upper < bounds.lower) return {};
    const SafeArrayData data(array);
    return BoundedArray<T>::fromSpan(data.elements<const T>(), bounds.lower);
}

template <typename T>
BoundedArray2D<T> boundedArray2DOf(SAFEARRAY* array) {
    if (!detail::readable<T>(array, 2)) return {};
    const detail::Bounds first = detail::boundsOf(array, 1);
    const detail::Bounds second = detail::boundsOf(array, 2);
    if (first.upper < first.lower || second.upper < second.lower) return {};
    BoundedArray2D<T> values(first.lower, first.upper, second.lower, second.upper);
    const SafeArrayData data(array);
    const auto elements = data.elements<const T>();
    std::copy(elements.begin(), elements.end(), values.elements().begin());
    return values;
}

// Puts the values into the host's by-reference array: into the array itself when it has their
// bounds (a host's fixed-size array stays where it is), else in place of it.
template <typename T>
void storeSafeArray(SAFEARRAY** target, const BoundedArray<T>& values) {
    SAFEARRAY*& array = out(target);
    if (array != nullptr && values.isDimensioned() && detail::readable<T>(array, 1)) {
        const detail::Bounds bounds = detail::boundsOf(array, 1);
        if (bounds.lower == values.lbound() && bounds.upper == values.ubound()) {
            const SafeArrayData data(array);
            std::copy(values.elements().begin(), values.elements().end(), data.elements<T>().begin());
            return;
        }
    }
    SafeArray replacement(newSafeArray(values));
    check(::SafeArrayDestroy(array));
    array = replacement.release();
}

}  // namespace ravurevare::com
