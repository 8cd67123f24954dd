#pragma once
// A small SVG writer for `plot`: one panel per plate with its three force components drawn as
// the least-to-greatest band of each pixel column, red lines where frames were lost and orange
// marks where the converter clipped. SVG is plain text that every browser shows, so the tool
// needs no drawing library.

#include <array>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "plate_layout.h"

namespace ravurevare::tool {

struct PanelRange {
    double firstTime = std::numeric_limits<double>::infinity();
    double lastTime = -std::numeric_limits<double>::infinity();
    double least = std::numeric_limits<double>::infinity();
    double greatest = -std::numeric_limits<double>::infinity();

    void include(double time, const std::array<double, 3>& forces);
};

class Panel {
public:
    static constexpr int kColumns = 800;

    Panel(int plate, const PanelRange& range);
    void add(double time, const std::array<double, 3>& forces, bool gap, bool clipped);

    int plate() const { return plate_; }
    const PanelRange& range() const { return range_; }

    struct Column {
        std::array<double, 3> least;
        std::array<double, 3> greatest;
        bool used = false;
        bool gap = false;
        bool clipped = false;
    };
    const std::vector<Column>& columns() const { return columns_; }

private:
    int plate_;
    PanelRange range_;
    std::vector<Column> columns_;
};

// `layouts` names each plate's components and unit (the defaults where a plate has none).
std::string drawSvg(const std::string& title, const std::map<int, Panel>& panels,
                    const std::map<int, PlateLayout>& layouts);

}  // namespace ravurevare::tool
