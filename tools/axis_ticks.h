#pragma once
// Where a plot's axis gets its ticks: at round values (1, 2 or 5 times a power of ten apart),
// about five of them across the axis's span, each labelled with no more digits than the
// spacing needs ("0.5", not "0.50000000000000011").

#include <string>
#include <vector>

namespace ravurevare::tool {

struct AxisTicks {
    double step = 0;             // between two ticks; 0 when the span is a single value
    std::vector<double> values;  // within [least, greatest], ascending
};

AxisTicks roundTicks(double least, double greatest);
std::string tickLabel(double value, double step);

}  // namespace ravurevare::tool
