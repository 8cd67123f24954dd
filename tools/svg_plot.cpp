/*
 * Draws plates' forces as one SVG document. Panel maps each sample's time through the range it was
 * built with, so that range must already span every sample; samples outside it are clamped into
 * the edge columns. Each of the 800 columns keeps each component's least and greatest, plus sticky
 * flags for lost frames and clipping. drawSvg stacks one panel per plate, each with its grid,
 * ticks, flagged columns and one path per component. Text from titles and layouts goes through
 * xmlText.
 */
#include "svg_plot.h"

#include <algorithm>
#include <cmath>

#include "axis_ticks.h"
#include "text_output.h"

namespace ravurevare::tool {

namespace {

constexpr int kLeft = 90;  // the force ticks' labels and the axis's name
constexpr int kTop = 40;
// Panel i starts at kTop + i * (kPanelHeight + kPanelGap): with two plates, at 40 and 320.
constexpr int kPanelHeight = 200;
constexpr int kPanelGap = 80;  // the time ticks' labels and the axis's name, then the next heading
constexpr int kTickLength = 5;
constexpr int kRight = 20;
// legend names these same colours in words and in the same order, so the two lists must change
// together.
constexpr const char* kChannelColours[3] = {"#1f77b4", "#2ca02c", "#9467bd"};

// Escapes the characters that could end a text node or a double-quoted attribute; single quotes
// pass, since every attribute here uses double quotes.
std::string xmlText(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// Rounds to one decimal before formatting, so 123.456 becomes 123.5.
std::string px(double value) { return number(std::round(value * 10.0) / 10.0); }

}  // namespace

// Times are taken even when a force is not finite; non-finite forces are skipped, so a range fed
// only NaN keeps least at +inf and greatest at -inf.
void PanelRange::include(double time, const std::array<double, 3>& forces) {
    firstTime = std::min(firstTime, time);
    lastTime = std::max(lastTime, time);
    for (const double f : forces) {
        if (!std::isfinite(f)) continue;
        least = std::min(least, f);
        greatest = std::max(greatest, f);
    }
}

Panel::Panel(int plate, const PanelRange& range) : plate_(plate), range_(range), columns_(kColumns) {
    // Catches a flat, empty or NaN range. All forces at 5 give 4 to 6; no finite force gives -1 to
    // 1, so the y mapping never divides by zero.
    if (!(range_.greatest > range_.least)) {
        const double middle = std::isfinite(range_.least) ? range_.least : 0.0;
        range_.least = middle - 1.0;
        range_.greatest = middle + 1.0;
    }
}

void Panel::add(double time, const std::array<double, 3>& forces, bool gap, bool clipped) {
    const double span = range_.lastTime - range_.firstTime;
    // The first time maps to column 0 and the last to 799. For example, with times from 0 to 10,
    // time 5 gives 399.5, which becomes 399. A zero span puts every sample in column 0.
    const int x = span > 0 ? static_cast<int>((time - range_.firstTime) / span * (kColumns - 1)) : 0;
    Column& column = columns_[static_cast<std::size_t>(std::clamp(x, 0, kColumns - 1))];
    for (std::size_t c = 0; c < 3; ++c) {
        if (!std::isfinite(forces[c])) continue;
        // The first finite value seeds a column; later ones widen it.
        column.least[c] = column.used ? std::min(column.least[c], forces[c]) : forces[c];
        column.greatest[c] = column.used ? std::max(column.greatest[c], forces[c]) : forces[c];
    }
    column.used = true;
    // The flags only turn on: one lost frame or one clipped sample marks the whole column.
    column.gap = column.gap || gap;
    column.clipped = column.clipped || clipped;
}

namespace {

// Each component's name and colour, and the unit.
std::string legend(const PlateLayout& layout) {
    static const char* const colours[3] = {"blue", "green", "purple"};
    std::string text;
    for (std::size_t c = 0; c < 3; ++c)
        text += (c ? ", " : "") + xmlText(layout.components[c]) + " (" + colours[c] + ")";
    return text + " in " + xmlText(layout.unit);
}

// Ticks, labels and faint grid lines at round values of time (below the panel) and of force
// (left of it), and each axis's name with its unit.
std::string axes(const PanelRange& r, const PlateLayout& layout, int top) {
    std::string svg;
    const int bottom = top + kPanelHeight;
    const int right = kLeft + Panel::kColumns;
    const double span = r.lastTime - r.firstTime;
    const AxisTicks times = roundTicks(r.firstTime, r.lastTime);
    for (const double t : times.values) {
        // Uses the same mapping as Panel::add, so a grid line falls on the column its time lands
        // in.
        const std::string x = px(span > 0 ? kLeft + (t - r.firstTime) / span * (Panel::kColumns - 1) : kLeft);
        svg += "<line class=\"grid\" x1=\"" + x + "\" x2=\"" + x + "\" y1=\"" + std::to_string(top) + "\" y2=\"" +
               std::to_string(bottom + kTickLength) + "\" stroke=\"#ddd\"/>\n";
        svg += "<text class=\"tick-x\" x=\"" + x + "\" y=\"" + std::to_string(bottom + kTickLength + 12) +
               "\" text-anchor=\"middle\">" + tickLabel(t, times.step) + "</text>\n";
    }
    const AxisTicks forces = roundTicks(r.least, r.greatest);
    for (const double f : forces.values) {
        // Flips the axis, because SVG's y grows downward: least lands on the bottom edge and
        // greatest on the top.
        const std::string y = px(bottom - (f - r.least) / (r.greatest - r.least) * kPanelHeight);
        // The line starts kTickLength left of the panel, so the grid line also serves as the tick
        // mark.
        svg += "<line class=\"grid\" x1=\"" + std::to_string(kLeft - kTickLength) + "\" x2=\"" + std::to_string(right) +
               "\" y1=\"" + y + "\" y2=\"" + y + "\" stroke=\"#ddd\"/>\n";
        svg += "<text class=\"tick-y\" x=\"" + std::to_string(kLeft - kTickLength - 3) + "\" y=\"" + y +
               "\" dy=\"4\" text-anchor=\"end\">" + tickLabel(f, forces.step) + "</text>\n";
    }
    svg += "<text class=\"axis-title x\" x=\"" + std::to_string(kLeft + Panel::kColumns / 2) + "\" y=\"" +
           std::to_string(bottom + kTickLength + 30) + "\" text-anchor=\"middle\">time (s)</text>\n";
    const std::string middle = std::to_string(top + kPanelHeight / 2);
    // Rotating by -90 about (14, middle) turns the title to read bottom to top, centred on the
    // panel.
    svg += "<text class=\"axis-title y\" x=\"14\" y=\"" + middle + "\" text-anchor=\"middle\" transform=\"rotate(-90 14 " +
           middle + ")\">force (" + xmlText(layout.unit) + ")</text>\n";
    return svg;
}

}  // namespace

std::string drawSvg(const std::string& title, const std::map<int, Panel>& panels,
                    const std::map<int, PlateLayout>& layouts) {
    const int width = kLeft + Panel::kColumns + kRight;
    const int height = kTop + static_cast<int>(panels.size()) * (kPanelHeight + kPanelGap);
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "\" height=\"" +
                      std::to_string(height) + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg += "<text class=\"title\" x=\"" + std::to_string(kLeft) + "\" y=\"20\" font-size=\"14\">" + xmlText(title) +
           ": red: frames lost, orange: clipped</text>\n";

    int top = kTop;
    // std::map puts the panels in plate-number order, top to bottom.
    for (const auto& [plate, panel] : panels) {
        const PanelRange& r = panel.range();
        const auto y = [&](double force) {
            return top + kPanelHeight - (force - r.least) / (r.greatest - r.least) * kPanelHeight;
        };
        // A plate with no layout gets a default-constructed PlateLayout.
        const PlateLayout layout = layouts.count(plate) ? layouts.at(plate) : PlateLayout{};
        svg += "<g class=\"plate\" id=\"plate" + std::to_string(plate) + "\">\n";
        svg += axes(r, layout, top);
        svg += "<rect x=\"" + std::to_string(kLeft) + "\" y=\"" + std::to_string(top) + "\" width=\"" +
               std::to_string(Panel::kColumns) + "\" height=\"" + std::to_string(kPanelHeight) +
               "\" fill=\"none\" stroke=\"#888\"/>\n";
        // The heading sits 6 px above the panel, in the room left by kTop or the previous panel's
        // gap.
        svg += "<text class=\"heading\" x=\"" + std::to_string(kLeft) + "\" y=\"" + std::to_string(top - 6) + "\">plate " +
               std::to_string(plate) + ", " + number(r.firstTime) + " s to " + number(r.lastTime) + " s: " +
               legend(layout) + "</text>\n";
        const auto& columns = panel.columns();
        for (std::size_t x = 0; x < columns.size(); ++x) {
            const std::string left = std::to_string(kLeft + static_cast<int>(x));
            // The orange bands are written before the red lines and the paths, so both draw over
            // them.
            if (columns[x].clipped)
                svg += "<rect class=\"clipped\" x=\"" + left + "\" y=\"" + std::to_string(top) +
                       "\" width=\"1\" height=\"" + std::to_string(kPanelHeight) + "\" fill=\"orange\" opacity=\"0.4\"/>\n";
            if (columns[x].gap)
                svg += "<line class=\"gap\" x1=\"" + left + "\" x2=\"" + left + "\" y1=\"" + std::to_string(top) +
                       "\" y2=\"" + std::to_string(top + kPanelHeight) + "\" stroke=\"red\"/>\n";
        }
        for (std::size_t c = 0; c < 3; ++c) {
            std::string path;
            // Each used column adds a vertical stroke from greatest to least. Its L joins it to
            // the previous used column, so unused columns are bridged: columns 0 and 2 give "M90,a
            // L90,b L92,c L92,d".
            for (std::size_t x = 0; x < columns.size(); ++x) {
                if (!columns[x].used) continue;
                const std::string left = std::to_string(kLeft + static_cast<int>(x));
                path += (path.empty() ? "M" : " L") + left + ',' + px(y(columns[x].greatest[c])) + " L" + left + ',' +
                        px(y(columns[x].least[c]));
            }
            svg += "<path d=\"" + path + "\" fill=\"none\" stroke=\"" + kChannelColours[c] + "\"/>\n";
        }
        svg += "</g>\n";
        top += kPanelHeight + kPanelGap;
    }
    return svg + "</svg>\n";
}

}  // namespace ravurevare::tool
