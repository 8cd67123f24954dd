#pragma once
// A compact JSON writer for the tool's outputs: one value built into a string, commas and
// escaping taken care of. Numbers are written shortest round-trip.

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace ravurevare::tool {

class JsonWriter {
public:
    JsonWriter& beginObject() { return open('{'); }
    JsonWriter& endObject() { return close('}'); }
    JsonWriter& beginArray() { return open('['); }
    JsonWriter& endArray() { return close(']'); }
    // The next value is this member's.
    JsonWriter& key(std::string_view name);

    JsonWriter& string(std::string_view utf8);
    JsonWriter& string(std::u16string_view deviceText);
    JsonWriter& number(double value);
    JsonWriter& number(float value);
    JsonWriter& integer(std::int64_t value);
    JsonWriter& boolean(bool value);
    JsonWriter& null();
    // A value already in JSON form.
    JsonWriter& raw(std::string_view json);

    template <typename Range>
    JsonWriter& numbers(const Range& values) {
        beginArray();
        for (const auto value : values) {
            if constexpr (std::is_integral_v<std::decay_t<decltype(value)>>)
                integer(value);
            else
                number(value);
        }
        return endArray();
    }

    const std::string& text() const { return text_; }

private:
    JsonWriter& open(char bracket);
    JsonWriter& close(char bracket);
    void separate();

    std::string text_;
    std::vector<bool> firstInScope_;
    bool afterKey_ = false;
};

}  // namespace ravurevare::tool
