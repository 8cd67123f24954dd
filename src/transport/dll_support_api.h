#pragma once
// Moves values between typed variables and the byte arrays of HID reports. Every multi-byte
// value is little-endian whatever the host's byte order, because that is how the plate lays out
// its reports; floating-point values travel as their IEEE 754 bit patterns.
//
// Arrays are addressed from their own lower bound. Operations that take an array's bounds fail
// with "Subscript out of range" (ComponentError) on an array that was never dimensioned.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/bounded_array.h"

namespace ravurevare::DLL_Support_API {

// Writers zero the whole array, then store as many of the value's low-order bytes as fit
// (all of them when the array is at least as long as the value). Readers leave the array alone
// and build the value from as many bytes as the array has, the missing high-order bytes 0, so a
// 16-bit read of the single byte 0xFF gives 255.
void IntegerToBytes(ByteArray& bytes, std::int16_t value);
std::int16_t BytesToInteger(const ByteArray& bytes);
void LongToBytes(ByteArray& bytes, std::int32_t value);
std::int32_t BytesToLong(const ByteArray& bytes);
void SingleToBytes(ByteArray& bytes, float value);
float BytesToSingle(const ByteArray& bytes);
void DoubleToBytes(ByteArray& bytes, double value);
double BytesToDouble(const ByteArray& bytes);

// Copies count bytes from source[sourceStart] to destination[destinationStart] and zeroes the
// rest of the destination up to its upper bound, whatever count is. Source and destination may be
// the same array: the source bytes are taken before anything is zeroed.
// A destinationStart below the destination's lower bound is raised to it. With clamp, a
// sourceStart below the source's lower bound is raised to it and count is lowered to what fits
// in both arrays. The adjusted values are written back to the caller's variables.
// Fails with "Subscript out of range", before writing anything, when after those adjustments a
// start lies outside its array or the count is negative or would run past either array.
void CopyBytes(const ByteArray& source, std::int32_t& sourceStart, ByteArray& destination,
               std::int32_t& destinationStart, std::int32_t& count, bool clamp);

// Redimensions the array to 0 .. 2 * length - 1 and fills it with the text's UTF-16 code units,
// low byte first. An empty text cannot dimension the array and fails with "Subscript out of
// range", leaving the array as it was.
void StringToBytes(ByteArray& bytes, std::u16string_view text);

// The bytes as UTF-16 code units (byte pairs from the lower bound on, low byte first), cut at
// the first U+0000. A final odd byte is dropped. An undimensioned array gives an empty string.
std::u16string BytesToString(const ByteArray& bytes);

// The bytes cut at the first zero byte pair that starts at an even offset from the lower bound,
// then each remaining byte widened to one character through the ANSI code page. Without such a
// pair every byte is kept, a final odd byte too. An undimensioned array gives an empty string.
std::u16string WidenBytesToString(const ByteArray& bytes);

// The text before its first U+0000, or the whole text when it has none.
std::u16string TrimAtNull(std::u16string_view text);

// The 32-bit pattern read as an unsigned number: -1 gives 4294967295.
double UnsignedToDouble(std::int32_t value);

}  // namespace ravurevare::DLL_Support_API
