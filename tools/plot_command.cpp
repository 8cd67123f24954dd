// `plot`: a recording's forces as an SVG picture, one panel per plate, gaps and clipping marked.
// The file is read twice (once for the ranges, once for the picture), so a recording of any
// length is drawn in the same small memory: each panel keeps the least and greatest force of
// each pixel column.

#include <algorithm>
#include <array>
#include <fstream>
#include <limits>
#include <map>
#include <vector>

#include "commands.h"
#include "recording_output.h"
#include "recording_reader.h"
#include "svg_plot.h"
#include "tool_error.h"

namespace ravurevare::tool {

namespace {

struct CsvColumns {
    std::size_t plate, time, gap, clipped;
    std::array<std::size_t, 3> force;
};

// Calls `row(plate, time, forces, gap, clipped)` for every sample row of the recording.
template <typename Row>
void readRecording(const std::string& path, Row row) {
    std::ifstream in(path);
    if (!in) throw ToolError("cannot read " + path);
    std::map<std::string, std::size_t> index;
    std::size_t lineNumber = 0;
    CsvColumns c{};
    for (std::string line; std::getline(in, line);) {
        ++lineNumber;
        if (line.empty() || line[0] == '#') continue;
        const auto fields = splitFields(line);
        if (index.empty()) {
            for (std::size_t i = 0; i < fields.size(); ++i) index[fields[i]] = i;
            try {
                c = {index.at("plate"), index.at("time_s"), index.at("gap"), index.at("clipped"),
                     {index.at("force_0"), index.at("force_1"), index.at("force_2")}};
            } catch (const std::out_of_range&) {
                throw ToolError(path + " is not a ravurevare CSV recording (line " + std::to_string(lineNumber) + ")");
            }
            continue;
        }
        try {
            row(std::stoi(fields.at(c.plate)), std::stod(fields.at(c.time)),
                std::array<double, 3>{std::stod(fields.at(c.force[0])), std::stod(fields.at(c.force[1])),
                                      std::stod(fields.at(c.force[2]))},
                fields.at(c.gap) != "0", fields.at(c.clipped) == "1");
        } catch (const std::logic_error&) {
            throw ToolError(path + ": line " + std::to_string(lineNumber) + " is not a sample row");
        }
    }
    if (index.empty()) throw ToolError(path + " holds no recording");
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
    readRecording(options.input, [&](int plate, double time, const std::array<double, 3>& forces, bool, bool) {
        ranges[plate].include(time, forces);
    });
    if (ranges.empty()) throw ToolError(options.input + " holds no samples");

    std::map<int, Panel> panels;
    for (const auto& [plate, range] : ranges) panels.emplace(plate, Panel(plate, range));
    readRecording(options.input, [&](int plate, double time, const std::array<double, 3>& forces, bool gap, bool clipped) {
        panels.at(plate).add(time, forces, gap, clipped);
    });

    // The plates' names and units, from the description.
    std::map<int, PlateLayout> layouts;
    const auto header = openRecording(options.input);
    for (std::size_t k = 0; k < header->header().plates.size(); ++k)
        layouts[numberOf(header->header().plates[k], k)] = header->header().plates[k].layout;

    const std::string name = pictureName(options);
    RecordingOutput picture(name, options.force, out);
    picture.write(drawSvg(options.input, panels, layouts));
    picture.commit();
    if (name != "-") out << "drew " << panels.size() << (panels.size() == 1 ? " plate" : " plates") << " to " << name << '\n';
    return 0;
}

}  // namespace ravurevare::tool
