/*
 * Builds one Server-Sent Events message by hand. Its single data line holds a JSON object with the
 * state version and, for each plate, the values first, skipped, gaps and clipped, along with all
 * of its forces in one flat list. A blank line ends the message.
 */
#include "stream_event.h"

#include <cmath>

#include "text_output.h"

namespace ravurevare::tool::serve {

std::string streamEvent(const std::vector<PlateNews>& news, std::uint64_t stateVersion) {
    std::string text;
    text.reserve(64 + news.size() * 64);
    text += "data: {\"state\":" + std::to_string(stateVersion) + ",\"plates\":[";
    for (std::size_t p = 0; p < news.size(); ++p) {
        const PlateNews& n = news[p];
        if (p > 0) text += ',';
        text += "{\"first\":" + std::to_string(n.first) + ",\"skipped\":" + std::to_string(n.skipped) +
                ",\"gaps\":" + std::to_string(n.counters.gaps) + ",\"clipped\":" + std::to_string(n.counters.clipped) +
                ",\"forces\":[";
        bool first = true;
        // Samples are not bracketed: the forces of each sample follow those of the one before in a
        // single list.
        for (const Forces& f : n.forces)
            for (const float value : f) {
                if (!first) text += ',';
                first = false;
                text += std::isfinite(value) ? number(value) : std::string("null");
            }
        text += "]}";
    }
    // The data line's end plus one blank line ends the event.
    text += "]}\n\n";
    return text;
}

}  // namespace ravurevare::tool::serve
