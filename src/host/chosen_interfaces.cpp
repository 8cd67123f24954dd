/*
 * Hides unchosen interfaces behind the forwarding system calls. CreateFileA records the trimmed
 * path of each handle it opens, and CloseHandle forgets it. HidD_GetAttributes zeroes the product
 * ID for a recorded handle whose path is not shown. A handle this object did not open keeps its
 * real attributes.
 */
#include "host/chosen_interfaces.h"

#include "common/text.h"

namespace ravurevare::host {

void ChosenInterfaces::choose(const std::set<std::string>& paths) {
    // Once chooseAll has left chosen_ without a value, later choices are dropped and every
    // interface stays shown.
    if (chosen_) chosen_->insert(paths.begin(), paths.end());
}

platform::Handle ChosenInterfaces::CreateFileA(const std::string& fileName, std::uint32_t desiredAccess,
                                               std::uint32_t shareMode, std::uint32_t creationDisposition,
                                               std::uint32_t flagsAndAttributes) {
    const platform::Handle handle =
        ForwardingSystemCalls::CreateFileA(fileName, desiredAccess, shareMode, creationDisposition, flagsAndAttributes);
    // Paths are compared as discovery keeps them, without outer blanks.
    if (handle != platform::kInvalidHandle) opened_[handle] = text::trimSpaces(fileName);
    return handle;
}

bool ChosenInterfaces::CloseHandle(platform::Handle handle) {
    // The entry goes with the handle, since the system may give the same handle value out again
    // for another path.
    opened_.erase(handle);
    return ForwardingSystemCalls::CloseHandle(handle);
}

bool ChosenInterfaces::HidD_GetAttributes(platform::Handle device, platform::HidAttributes& attributes) {
    if (!ForwardingSystemCalls::HidD_GetAttributes(device, attributes)) return false;
    // Only a successful read is altered, and only its product ID.
    if (const auto it = opened_.find(device); it != opened_.end() && !shown(it->second)) attributes.productId = 0;
    return true;
}

}  // namespace ravurevare::host
