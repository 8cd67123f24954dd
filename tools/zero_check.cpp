/*
 * Warns when a zeroing run's spread on any component exceeds kLoadedZeroDeviationCounts, for each
 * plate of the run.
 */
#include "zero_check.h"

#include <cmath>

#include "text_output.h"

namespace ravurevare::tool {

std::optional<std::string> loadedZeroWarning(const std::string& plate, const PlateLayout& layout,
                                             const std::array<double, 3>& deviationCounts) {
    // Not a number (a broken run) is no evidence of a load either way: every comparison skips it.
    std::size_t widest = 3;
    double most = kLoadedZeroDeviationCounts;
    for (std::size_t c = 0; c < 3; ++c)
        if (deviationCounts[c] > most) {
            widest = c;
            most = deviationCounts[c];
        }
    if (widest == 3) return std::nullopt;
    return "warning: " + plate + " was not empty while zeroing: " + layout.components[widest] + " deviated by " +
           number(std::round(deviationCounts[widest])) + " counts (standard deviation), above the " +
           number(kLoadedZeroDeviationCounts) + " counts an empty plate stays under; zero it again with nothing on it";
}

void warnOfLoadedPlates(const std::vector<Plate*>& plates, const std::vector<ZeroResult>& runs,
                        TerminalProgress& progress) {
    // Plates and runs pair by index; surplus entries on either side are skipped.
    for (std::size_t i = 0; i < plates.size() && i < runs.size(); ++i) {
        const std::string serial = printable(plates[i]->identity().serialNumber);
        const std::string name = "plate " + std::to_string(plates[i]->number()) + " (" + serial + ")";
        if (const auto warning = loadedZeroWarning(name, plateLayout(serial, layoutFile()), runs[i].deviation))
            progress.say(*warning);
    }
}

}  // namespace ravurevare::tool
