/*
 * Builds one JSON text by appending to text_, with a stack of flags, one per open object or array,
 * telling whether the next item is its first. Every key and value passes through separate(), which
 * writes the comma. A key sets afterKey_, so its value follows the colon with no comma. open
 * pushes a flag and close pops one, so each begin call must be paired with its end call.
 */
#include "json_writer.h"

#include <cmath>

#include "text_output.h"

namespace ravurevare::tool {

void JsonWriter::separate() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (firstInScope_.empty()) return;
    // The comma goes before every item except the first of its scope; at top level, where the
    // stack is empty, nothing is ever separated.
    if (!firstInScope_.back()) text_ += ',';
    firstInScope_.back() = false;
}

JsonWriter& JsonWriter::open(char bracket) {
    separate();
    text_ += bracket;
    firstInScope_.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::close(char bracket) {
    text_ += bracket;
    firstInScope_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
    separate();
    text_ += jsonString(name);
    text_ += ':';
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::string(std::string_view utf8) { return raw(jsonString(utf8)); }
JsonWriter& JsonWriter::string(std::u16string_view deviceText) { return raw(jsonString(deviceText)); }

// JSON has no NaN or infinity: such a value is written as null.
JsonWriter& JsonWriter::number(double value) {
    return std::isfinite(value) ? raw(tool::number(value)) : null();
}
JsonWriter& JsonWriter::number(float value) {
    return std::isfinite(value) ? raw(tool::number(value)) : null();
}
JsonWriter& JsonWriter::integer(std::int64_t value) { return raw(std::to_string(value)); }
JsonWriter& JsonWriter::boolean(bool value) { return raw(value ? "true" : "false"); }
JsonWriter& JsonWriter::null() { return raw("null"); }

JsonWriter& JsonWriter::raw(std::string_view json) {
    separate();
    text_ += json;
    return *this;
}

}  // namespace ravurevare::tool
