#pragma once
// Filling the caller's C structs: UTF-8 text into fixed buffers, and sized structs only as far
// as the caller's struct_size reaches.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "capi/last_error.h"

namespace ravurevare::capi {

// Copies UTF-8 text into a fixed buffer, cut at a character boundary when it does not fit.
template <std::size_t N>
void copyText(char (&buffer)[N], const std::string& utf8) {
    std::size_t length = std::min(utf8.size(), N - 1);
    while (length > 0 && length < utf8.size() && (static_cast<unsigned char>(utf8[length]) & 0xC0) == 0x80) --length;
    std::memcpy(buffer, utf8.data(), length);
    buffer[length] = '\0';
}

// Fills the caller's struct up to the size it says it has: a caller compiled against an older,
// shorter struct gets only the members it knows.
template <typename Struct>
void fillUpTo(Struct* out, Struct& value) {
    requireArgument(out, "the struct");
    if (out->struct_size < sizeof(std::uint32_t)) throw Error(ErrorCategory::Argument, "struct_size is not set");
    const std::size_t size = std::min<std::size_t>(out->struct_size, sizeof(Struct));
    value.struct_size = static_cast<std::uint32_t>(size);
    std::memcpy(out, &value, size);
}

// A capacity and its array: a positive capacity needs an array.
template <typename T>
void requireCapacity(T* array, std::int64_t capacity, const char* name) {
    if (capacity < 0) throw Error(ErrorCategory::Argument, "capacity must not be negative");
    if (capacity > 0) requireArgument(array, name);
}

}  // namespace ravurevare::capi
