// `plot`: a recording's forces (CSV, NDJSON or HDF5) as an SVG picture, one panel per plate,
// gaps and clipping marked, its axes named with their units. The file is read twice (once for
// the ranges, once for the picture), so a recording of any length is drawn in the same small
// memory: each panel keeps the least and greatest force of each pixel column.

#include <array>
#include <filesystem>
#include <map>

#include "commands.h"
#include "recording_output.h"
#include "recording_reader.h"
#include "svg_plot.h"
#include "tool_error.h"

namespace ravurevare::tool {

namespace {

// A panel is 800 pixel columns of a few numbers each: a file naming plates by the million must
// not take the memory they would.
constexpr std::size_t kMostPlates = 64;

// Calls `row(plate, time, forces, gap, clipped)` for every sample of the recording, whatever
// its format (see recording_reader.h).
template <typename Row>
void readRecording(RecordingReader& recording, Row row) {
    for (SampleRow sample; recording.next(sample);)
        row(sample.plate, sample.timeS,
            std::array<double, 3>{sample.forces[0], sample.forces[1], sample.forces[2]}, sample.gap != 0,
            sample.clipped);
}

std::string pictureName(const PlotOptions& options) {
    if (!options.output.empty()) return options.output;
    std::filesystem::path name(options.input);
    name.replace_extension(".svg");
    return name.string();
}

}  // namespace

int runPlot(const PlotOptions& options, std::ostream& out) {
    std::map<int, PanelRange> ranges;
    const auto recording = openRecording(options.input);
    readRecording(*recording, [&](int plate, double time, const std::array<double, 3>& forces, bool, bool) {
        ranges[plate].include(time, forces);
        if (ranges.size() > kMostPlates)
            throw ToolError(options.input + " has rows of more than " + std::to_string(kMostPlates) + " plates");
    });
    if (ranges.empty()) throw ToolError(options.input + " holds no samples");

    std::map<int, Panel> panels;
    for (const auto& [plate, range] : ranges) panels.emplace(plate, Panel(plate, range));
    readRecording(*openRecording(options.input),
                  [&](int plate, double time, const std::array<double, 3>& forces, bool gap, bool clipped) {
                      panels.at(plate).add(time, forces, gap, clipped);
                  });

    // The plates' names and units, from the description.
    std::map<int, PlateLayout> layouts;
    for (std::size_t k = 0; k < recording->header().plates.size(); ++k)
        layouts[numberOf(recording->header().plates[k], k)] = recording->header().plates[k].layout;

    const std::string name = pictureName(options);
    RecordingOutput picture(name, options.force, out);
    picture.write(drawSvg(options.input, panels, layouts));
    picture.commit();
    if (name != "-") out << "drew " << panels.size() << (panels.size() == 1 ? " plate" : " plates") << " to " << name << '\n';
    return 0;
}

}  // namespace ravurevare::tool
