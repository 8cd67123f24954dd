#pragma once
// One event of a page's stream (Server-Sent Events): the state's version, by which the page
// knows to fetch the state again, and per plate the samples new to this page as a flat list of
// forces. A force that is not a finite number (a calibration holding infinity) is null, so that
// one such plate leaves the event, and the other plates in it, readable.

#include <cstdint>
#include <string>
#include <vector>

#include "latest_data.h"

namespace ravurevare::tool::serve {

std::string streamEvent(const std::vector<PlateNews>& news, std::uint64_t stateVersion);

}  // namespace ravurevare::tool::serve
