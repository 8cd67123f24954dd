#pragma once
// The keys that guard the plate's service records. A host may change the date of the last
// calibration or inspection only by passing, at the end of the operator text, the suffix
// configured for that record: the suffix works as a password, so it is a setting of the
// installation and never part of the code. The object only answers whether a text carries the
// suffix: it has no way to hand the suffix back, and nothing here writes it anywhere.
//
// A host of the C++ library sets the suffixes itself; the component takes them from the
// settings store of the operating system (platform/linux/service_record_settings.h on POSIX
// systems, the registry on Windows). A record without a suffix cannot be changed at all.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace ravurevare {

enum class ServiceRecord { calibration, inspection };

class ServiceRecordKeys {
public:
    // An empty suffix removes the record's key, which locks the record.
    void setSuffix(ServiceRecord record, std::u16string_view suffix);
    bool isConfigured(ServiceRecord record) const;

    // The part of the text before the record's suffix when the text ends with it (exact,
    // case-sensitive); nothing when it does not or when the record has no suffix. The suffix is
    // compared in time that does not depend on how much of it the text got right.
    std::optional<std::u16string_view> operatorBeforeSuffix(ServiceRecord record,
                                                            std::u16string_view text) const;

private:
    const std::u16string& suffixOf(ServiceRecord record) const;

    std::array<std::u16string, 2> suffixes_{};
};

}  // namespace ravurevare
