#pragma once
// Where a POSIX installation keeps the suffixes that open the plate's service-date lets.
//
// For each record, the first of these that holds a non-empty value is its suffix:
//   1. the environment variable RAVUREVARE_CALIBRATION_SUFFIX or RAVUREVARE_INSPECTION_SUFFIX;
//   2. the settings file, UTF-8 text with the lines
//          calibration=<suffix>
//          inspection=<suffix>
//      (the rest of the line after '=' is the suffix, spaces included; a final "\r" is dropped;
//      other lines are ignored). Its default place is $XDG_CONFIG_HOME/ravurevare/service-records,
//      or ~/.config/ravurevare/service-records when XDG_CONFIG_HOME is not set.
// The file is a password store, so it is refused unless it is a regular file (not a link),
// owned by the user the host runs as, that no one else may read or write (mode 0600 or
// stricter). A refused file counts as configuring nothing. A record with no suffix cannot have
// its date changed.
//
// An operator text is trimmed of spaces before its suffix is looked for, so a suffix that begins
// or ends with a space can never match.

#include <string>

#include "common/service_record_keys.h"

namespace ravurevare::platform {

enum class SettingsFileState {
    absent,   // no file at that place
    read,     // its suffixes, if any, were taken
    refused,  // it exists but is not private to its owner, or cannot be read
};

struct ServiceRecordSettings {
    ServiceRecordKeys keys;
    SettingsFileState file = SettingsFileState::absent;
};

// The default place of the settings file; empty when neither XDG_CONFIG_HOME nor HOME is set.
std::string defaultServiceRecordSettingsPath();

// The keys the environment and the file at `path` configure.
ServiceRecordSettings readServiceRecordSettings(const std::string& path);

}  // namespace ravurevare::platform
