#pragma once
// Little-endian packing of the values that travel in reports and live in the EEPROM image: the
// plate is little-endian whatever the host is, so values are taken apart byte by byte. The
// simulated plate packs its bytes on its own, apart from the component's packing, so that a
// mistake on either side shows up when the two talk.

#include <bit>
#include <cstddef>
#include <cstdint>

namespace ravurevare::sim::le {

template <typename U>
void put(std::uint8_t* at, U value) {
    for (std::size_t i = 0; i < sizeof(U); ++i) {
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

template <typename U>
U get(const std::uint8_t* at) {
    U value = 0;
    for (std::size_t i = 0; i < sizeof(U); ++i) value |= static_cast<U>(U{at[i]} << (8 * i));
    return value;
}

inline void putI32(std::uint8_t* at, std::int32_t value) {
    put(at, static_cast<std::uint32_t>(value));
}
inline void putFloat(std::uint8_t* at, float value) {
    put(at, std::bit_cast<std::uint32_t>(value));
}
inline void putDouble(std::uint8_t* at, double value) {
    put(at, std::bit_cast<std::uint64_t>(value));
}

}  // namespace ravurevare::sim::le
