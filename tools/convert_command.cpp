// `convert`: a recording from one format to another (CSV, NDJSON, HDF5 to any of them and C3D),
// with its description, its rows in the file's order and the way its run ended, written with
// the same writers and the same file guarantees as `record`.

#include <system_error>

#include "commands.h"
#include "recording_output.h"
#include "recording_reader.h"
#include "recording_writer.h"
#include "tool_error.h"

namespace ravurevare::tool {

int runConvert(const ConvertOptions& options, std::ostream& out) {
    if (sameFile(options.input, options.output)) throw ToolError("the input and the output are the same file");
    const auto reader = openRecording(options.input);
    const SampleFormat format = options.format ? *options.format : formatForName(options.output, SampleFormat::Csv);
    RecordingOutput output(options.output, options.force, out);
    RecordingWriter writer(output, format, &reader->header());
    std::int64_t rows = 0;
    try {
        for (SampleRow row; reader->next(row); ++rows) writer.add(row, 0);
        writer.finish(reader->status(), reader->summaries());
    } catch (const std::system_error& e) {
        const std::string kept = writer.keepFailed();
        if (kept.empty()) throw;
        throw ToolError(std::string(e.what()) + "; what was written before is kept in " + kept + ", marked failed");
    }
    if (options.output != "-")
        out << "converted " << rows << (rows == 1 ? " sample" : " samples") << " of " << reader->header().plates.size()
            << (reader->header().plates.size() == 1 ? " plate" : " plates") << " to " << output.name() << '\n';
    return 0;
}

}  // namespace ravurevare::tool
