#pragma once
// Conversions between the component's strings (UTF-16 code units, as automation strings hold
// them) and the byte strings of the operating system and of C++ hosts.

#include <string>
#include <string_view>

namespace ravurevare::text {

// ANSI byte string <-> UTF-16, one byte to one code unit (Latin-1). Narrowing maps code units
// above 0xFF to '?'. Widening then narrowing gives back the same bytes, so device paths survive
// the round trip whatever their encoding.
std::u16string widen(std::string_view ansi);
std::string narrow(std::u16string_view text);

// UTF-8 <-> UTF-16 for hosts and tools; unpaired surrogates become U+FFFD in UTF-8.
std::string toUtf8(std::u16string_view text);
std::u16string fromUtf8(std::string_view utf8);

// Leading and trailing U+0020 removed; tabs and other white space stay.
std::u16string trimSpaces(std::u16string_view text);
std::string trimSpaces(std::string_view text);

// ASCII upper case, as used for the case-insensitive keys of the plates collection.
std::u16string toUpper(std::u16string_view text);

}  // namespace ravurevare::text
