/*
 * Implements the list command through reportEachPlate, handing it a text printer, a JSON printer
 * and the rule for when no plate is found. The text printer writes a tab-separated table with one
 * row per plate. The JSON printer adds firmware, path and type to the object that beginPlateObject
 * starts, then closes it.
 */
#include <utility>

#include "commands.h"
#include "plate_text.h"
#include "text_output.h"

namespace ravurevare::tool {

int runList(ToolSession& plates, const ReportOptions& options, std::ostream& out, TerminalProgress& progress) {
    return reportEachPlate(
        plates, options, out, progress,
        [first = true](std::ostream& text, Plate& plate) mutable {
            // first lives in the mutable lambda, so the header row is written only before the
            // first plate.
            if (std::exchange(first, false)) text << "plate\tserial number\tfirmware\tpath\ttype\n";
            const PlateIdentity identity = plate.identity();
            text << plate.number() << '\t' << printable(identity.serialNumber) << '\t' << firmwareOf(identity) << '\t'
                 << printable(identity.path) << '\t' << typeOf(identity) << '\n';
        },
        [](JsonWriter& json, Plate& plate) {
            const PlateIdentity identity = plate.identity();
            beginPlateObject(json, plate);
            json.key("firmware").string(firmwareOf(identity)).key("path").string(identity.path);
            json.key("type").string(typeOf(identity)).endObject();
        },
        WhenNoPlate::sayNone);
}

}  // namespace ravurevare::tool
