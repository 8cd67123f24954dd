#include <fstream>

#include "commands.h"
#include "plate_runs.h"
#include "recording_csv.h"
#include "tool_error.h"

namespace ravurevare::tool {

int runRecord(PlateRig& rig, const RecordOptions& options, std::ostream& out, TerminalProgress& progress) {
    // Opened first: a file that cannot be written should not cost a whole recording.
    std::ofstream file(options.output);
    if (!file) throw ToolError("cannot write " + options.output);

    const auto plates = rig.openPlates();
    for (const auto& plate : plates) plate->put_AD_Frequency(false, static_cast<float>(options.rateHz));
    zeroPlates(rig.loop(), plates, options.zeroSamples, progress);
    rig.plateLoaded();
    const auto samples = recordPlates(rig.loop(), plates, options.samples, progress);

    std::vector<PlateDescription> descriptions;
    for (const auto& plate : plates) descriptions.push_back(describePlate(*plate));
    rig.closePlates();

    writeRecordingCsv(file, descriptions, samples);
    file.close();
    if (!file) throw ToolError("cannot write " + options.output);
    out << "recorded " << options.samples << " samples at " << descriptions.front().rateHz << " Hz from "
        << plates.size() << (plates.size() == 1 ? " plate" : " plates") << " to " << options.output << '\n';
    return 0;
}

}  // namespace ravurevare::tool
