#pragma once
// Whether the byte ranges a request asks for (as the HTTP library parsed its Range header: -1
// for a bound not given) lie within a file of `size` bytes. A request for bytes past the end is
// answered 416, not with an empty part.

#include <cstddef>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace ravurevare::tool::serve {

bool rangesSatisfiable(const std::vector<std::pair<ssize_t, ssize_t>>& ranges, std::size_t size);

}  // namespace ravurevare::tool::serve
