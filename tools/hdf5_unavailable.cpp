// A build without the HDF5 library (the Windows builds): asking for HDF5 says so.

#include "recording_encoder.h"
#include "recording_reader.h"
#include "tool_error.h"

namespace ravurevare::tool {

namespace {
constexpr const char* kNoHdf5 =
    "this build of ravurevare has no HDF5 (the Linux build has it): record to CSV and convert it there";
}

std::unique_ptr<RecordingEncoder> makeHdf5Encoder(RecordingOutput&, const RecordingHeader&) { throw ToolError(kNoHdf5); }

std::unique_ptr<RecordingReader> openHdf5Recording(const std::string&) { throw ToolError(kNoHdf5); }

}  // namespace ravurevare::tool
