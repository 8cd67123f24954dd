#include "common/service_record_keys.h"

#include <cstddef>

namespace ravurevare {
namespace {

std::size_t indexOf(ServiceRecord record) { return record == ServiceRecord::calibration ? 0 : 1; }

// Looks at every character of the suffix whatever the text holds and decides only at the end,
// so that the time taken tells a guesser nothing about how many characters were right.
bool endsWithInConstantTime(std::u16string_view text, std::u16string_view suffix) {
    const bool longEnough = text.size() >= suffix.size();
    const std::size_t start = longEnough ? text.size() - suffix.size() : 0;
    unsigned difference = longEnough ? 0u : 1u;
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        const char16_t candidate = start + i < text.size() ? text[start + i] : u'\0';
        difference |= static_cast<unsigned>(candidate ^ suffix[i]);
    }
    return difference == 0;
}

}  // namespace

void ServiceRecordKeys::setSuffix(ServiceRecord record, std::u16string_view suffix) {
    suffixes_[indexOf(record)].assign(suffix);
}

bool ServiceRecordKeys::isConfigured(ServiceRecord record) const { return !suffixOf(record).empty(); }

std::optional<std::u16string_view> ServiceRecordKeys::operatorBeforeSuffix(ServiceRecord record,
                                                                           std::u16string_view text) const {
    const std::u16string& suffix = suffixOf(record);
    if (suffix.empty() || !endsWithInConstantTime(text, suffix)) return std::nullopt;
    return text.substr(0, text.size() - suffix.size());
}

const std::u16string& ServiceRecordKeys::suffixOf(ServiceRecord record) const {
    return suffixes_[indexOf(record)];
}

}  // namespace ravurevare
