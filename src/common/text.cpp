/*
 * Converts between UTF-16 strings and byte strings. It offers a lossless Latin-1 byte mapping and
 * UTF-8 in both directions, with malformed input becoming U+FFFD. It also trims spaces and
 * upper-cases ASCII. The appendUtf8 and appendUtf16 helpers each encode one code point. toUtf8
 * pairs surrogates before encoding, and fromUtf8 decodes lead and continuation bytes.
 */
#include "common/text.h"

namespace ravurevare::text {

std::u16string widen(std::string_view ansi) {
    std::u16string out;
    out.reserve(ansi.size());
    // The cast through unsigned char keeps bytes of 0x80 and above positive where char is signed.
    // Without it, 0xE9 would become U+FFE9 instead of U+00E9.
    for (char c : ansi) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    return out;
}

std::string narrow(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text) out.push_back(c <= 0xFF ? static_cast<char>(c) : '?');
    return out;
}

namespace {
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        // Example: U+00E9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

void appendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        // Example: U+1F600 minus 0x10000 is 0xF600. It becomes 0xD800 + 0x3D = 0xD83D and 0xDC00 +
        // 0x200 = 0xDE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}
}  // namespace

std::string toUtf8(std::u16string_view text) {
    std::string out;
    // The reservation is only a lower bound, since non-ASCII code units take two to three bytes.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The low unit is
            // then skipped.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A high surrogate without a following low one, or a low surrogate on its own, uses up
            // one unit and becomes U+FFFD.
            c = 0xFFFD;
        }
        appendUtf8(out, c);
    }
    return out;
}

std::u16string fromUtf8(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // 110xxxxx means 1 extra byte, 1110xxxx means 2 and 11110xxx means 3. A stray continuation
        // byte or 0xF8 and above yields 4, which marks the sequence invalid.
        const std::size_t extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2
                                : (lead >> 3) == 0x1E ? 3 : 4;
        char32_t cp = extra == 0 ? lead : (lead & (0x3F >> extra));
        // The length check makes sure every continuation byte lies inside the input before it is
        // read.
        bool valid = extra < 4 && i + extra < utf8.size();
        for (std::size_t k = 1; valid && k <= extra; ++k) {
            const auto b = static_cast<unsigned char>(utf8[i + k]);
            valid = (b & 0xC0) == 0x80;
            cp = (cp << 6) | (b & 0x3F);
        }
        if (!valid) {
            // Only the lead byte is consumed, so the bytes after it are decoded again. The input
            // C3 41 gives U+FFFD then 'A'.
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        appendUtf16(out, cp);
        i += extra + 1;
    }
    return out;
}

template <typename Char>
static std::basic_string<Char> trimSpacesImpl(std::basic_string_view<Char> text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && text[first] == Char(' ')) ++first;
    while (last > first && text[last - 1] == Char(' ')) --last;
    // Text made only of spaces yields an empty string.
    return std::basic_string<Char>(text.substr(first, last - first));
}

std::u16string trimSpaces(std::u16string_view text) { return trimSpacesImpl(text); }
std::string trimSpaces(std::string_view text) { return trimSpacesImpl(text); }

std::u16string toUpper(std::u16string_view text) {
    std::u16string out(text);
    for (auto& c : out)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return out;
}

}  // namespace ravurevare::text
