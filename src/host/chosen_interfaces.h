#pragma once
// The system as a session's device manager sees it when the host chose plates by path: the
// interfaces not chosen show a product of 0, so the manager's discovery passes them by and
// neither opens nor powers them, now or when they are plugged in again. Listing them
// (Session::attached) goes to the system itself.

#include <map>
#include <optional>
#include <set>
#include <string>

#include "platform/forwarding_system_calls.h"

namespace ravurevare::host {

class ChosenInterfaces final : public platform::ForwardingSystemCalls {
public:
    using ForwardingSystemCalls::ForwardingSystemCalls;

    // Adds paths to those shown; chooseAll() shows every interface from then on.
    void choose(const std::set<std::string>& paths);
    void chooseAll() { chosen_.reset(); }
    bool shown(const std::string& path) const { return !chosen_ || chosen_->count(path) != 0; }

    platform::Handle CreateFileA(const std::string& fileName, std::uint32_t desiredAccess, std::uint32_t shareMode,
                                 std::uint32_t creationDisposition, std::uint32_t flagsAndAttributes) override;
    bool CloseHandle(platform::Handle handle) override;
    bool HidD_GetAttributes(platform::Handle device, platform::HidAttributes& attributes) override;

private:
    // Nothing chosen yet: none shown. No value: every interface shown.
    std::optional<std::set<std::string>> chosen_ = std::set<std::string>{};
    std::map<platform::Handle, std::string> opened_;  // the path of every open handle
};

}  // namespace ravurevare::host
