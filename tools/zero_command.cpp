/*
 * Runs the zero command. It opens the chosen plates, can set their rate, and zeroes them. Each
 * plate's zero is then kept under its serial number with one shared time, optionally stored in the
 * plate, and reported as JSON or text.
 */
#include <cmath>

#include "commands.h"
#include "kept_zeros.h"
#include "plate_runs.h"
#include "plate_text.h"
#include "stop_signals.h"
#include "text_output.h"

namespace ravurevare::tool {

int runZero(ToolSession& session, const ZeroOptions& options, std::ostream& out, TerminalProgress& progress) {
    StopSignals stop;
    const auto plates = session.openPlates(options.report.choice, progress);
    std::vector<ZeroResult> runs;
    {
        RateRestorer rates(plates, false);
        if (options.rateHz > 0) setRate(plates, options.rateHz);
        runs = zeroPlates(session, plates, options.samples, stop, progress);
    }

    const KeptZeros kept;
    // One time for all plates, so every zero of this run carries the same moment.
    const std::string when = utcNow();
    JsonWriter json;
    json.beginArray();
    for (std::size_t i = 0; i < plates.size(); ++i) {
        Plate& plate = *plates[i];
        // Indexed by plate, relying on zeroPlates giving one result per plate in the same order.
        const ZeroResult& run = runs[i];
        const KeptZero zero{run.zero(), when};
        if (options.store) plate.storeZero(zero.counts);
        // Kept in the file whether or not it was stored in the plate.
        kept.keep(plate.identity().serialNumber, zero);

        if (options.report.json) {
            beginPlateObject(json, plate);
            json.key("samples").integer(options.samples).key("average_counts").numbers(run.average);
            json.key("sd_counts").numbers(run.deviation).key("zero_counts").numbers(zero.counts);
            json.key("stored_in_plate").boolean(options.store).endObject();
        } else {
            out << plateHeading(plate) << '\n' << "  average:";
            for (const double v : run.average) out << ' ' << number(v);
            out << " counts\n  standard deviation:";
            for (const double v : run.deviation) out << ' ' << number(v);
            out << " counts\n";
        }
    }
    if (options.report.json)
        out << json.endArray().text() << '\n';
    else
        out << (options.store ? "stored in the plates and kept" : "kept") << " for ravurevare recordings (record --no-zero) in "
            << kept.file().string() << '\n';
    return 0;
}

}  // namespace ravurevare::tool
