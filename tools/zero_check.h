#pragma once
// Whether a zeroing run's spread shows that the plate was not empty while it was zeroed: a
// zero taken with someone on the plate makes every later force wrong by their weight, and
// nothing in the recording says so.
//
// A still dead weight cannot be told from the plate's own offset; a person can, because no one
// stands still: their sway, or their stepping on or off, spreads the samples far beyond the
// converter's noise.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "plate_layout.h"
#include "plate_runs.h"

namespace ravurevare::tool {

// The sample standard deviation, in counts, above which a component's zeroing run counts as
// loaded. An empty plate's spread is the converter's noise: 150 counts on the simulated plate,
// which is modelled on the real converter, and a run of a few samples seldom spreads beyond
// twice its noise. A person is far above: at 1000 to 2000 force units per V/V and 5 V
// excitation one force unit is 4,000 to 8,000 counts, and a person standing still sways by
// several newtons (stepping on or off spreads by hundreds). 2,000 counts (about a quarter of a
// unit) stays 13 times above the noise and well under the slightest sway.
inline constexpr double kLoadedZeroDeviationCounts = 2000.0;

// One line for the plate (`plate` names it, as "plate 1 (SIM0001)") naming the component that
// spread most, with its deviation and the threshold; nothing for a plate that looks empty.
std::optional<std::string> loadedZeroWarning(const std::string& plate, const PlateLayout& layout,
                                             const std::array<double, 3>& deviationCounts);

// Says loadedZeroWarning's line on the progress stream (standard error) for each plate of a
// zeroing run that was not empty.
void warnOfLoadedPlates(const std::vector<Plate*>& plates, const std::vector<ZeroResult>& runs,
                        TerminalProgress& progress);

}  // namespace ravurevare::tool
