/*
 * Writes recordings as a run goes: `describePlate` and `hostName` gather what the header needs,
 * and `RecordingWriter` sends each sample to an encoder chosen by format. The text encoder appends
 * rows and remembers where the header's status text sits so the final status can be written over
 * it in place. `finish` writes the end and commits the output; a writer destroyed with rows
 * written but without `finish` marks the recording failed and keeps it. Binary formats need a
 * header and output that can seek back.
 */
#include "recording_writer.h"

#include <cstdlib>

#include "common/text.h"
#include "tool_error.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace ravurevare::tool {

PlateDescription describePlate(const Plate& plate, const std::array<std::int32_t, 3>& zero, std::string zeroSource) {
    const PlateIdentity identity = plate.identity();
    const StoredRecords records = plate.storedRecords();
    const ConverterSettings settings = plate.settings();
    PlateDescription d;
    d.number = plate.number();
    d.serialNumber = text::fromUtf8(identity.serialNumber);
    d.path = text::fromUtf8(identity.path);
    // Firmware 2 and 7 gives "2.7".
    d.firmware = std::to_string(identity.firmwareMajor) + "." + std::to_string(identity.firmwareMinor);
    // The stored calibration is always copied whole as a 4×4 matrix, indices 0 to 3.
    d.calibration = BoundedArray2D<float>(0, 3, 0, 3);
    for (std::int32_t row = 0; row < 4; ++row)
        for (std::int32_t col = 0; col < 4; ++col)
            d.calibration(row, col) = records.calibration[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
    d.storedZero = records.zero;
    d.zeroUsed = zero;
    d.zeroSource = std::move(zeroSource);
    d.excitationVolts = settings.excitationVolts;
    d.turboMode = static_cast<std::int16_t>(settings.turboMode);
    d.decimation = static_cast<std::int16_t>(settings.decimation);
    d.rateHz = static_cast<float>(settings.rateHz);
    d.threeDbHz = static_cast<float>(settings.threeDbHz);
    d.layout = plateLayout(identity.serialNumber, layoutFile());
    return d;
}

std::string hostName() {
#ifdef _WIN32
    const char* name = std::getenv("COMPUTERNAME");
    return name ? name : "";
#else
    char name[256] = {};
    // One byte is held back so the name stays terminated even when it is truncated; a failure
    // gives an empty name.
    if (gethostname(name, sizeof name - 1) != 0) return "";
    return name;
#endif
}

namespace {

// CSV and NDJSON: text appended as it comes, the header's status rewritten in place at the end.
class TextEncoder final : public RecordingEncoder {
public:
    TextEncoder(RecordingOutput& output, SampleFormat format, const RecordingHeader* header)
        : output_(output), format_(makeRecordingFormat(format)), described_(header != nullptr) {
        if (header) {
            const std::string text = format_->header(*header);
            // The offset is the bytes written before plus where the Recording status text sits in
            // the header: with 0 written and the word at 40, the final status is later written at
            // 40.
            statusOffset_ = output_.written() + static_cast<std::int64_t>(text.find(format_->status(RunStatus::Recording)));
            output_.write(text);
        } else {
            // Without a header only the column line is written, and `finish` writes nothing.
            output_.write(format_->columns());
        }
    }

    void add(const SampleRow& row, services::Micros now) override {
        // One buffer is reused, so rows are not allocated one by one.
        row_.clear();
        format_->appendRow(row, row_);
        output_.write(row_);
        output_.flushWhenDue(now);
    }

    void finish(RunStatus status, const std::vector<PlateSummary>& plates) override {
        if (!described_) return;
        output_.write(format_->summary(status, plates));
        // The summary goes at the end first; then the status in the header is overwritten.
        output_.rewrite(statusOffset_, format_->status(status));
    }

    void markFailed() noexcept override {
        // Inside the callback the header's status becomes Failed and an empty failed summary is
        // appended and flushed.
        output_.cutBack([this] {
            if (!described_) return;
            try {
                output_.rewrite(statusOffset_, format_->status(RunStatus::Failed));
                output_.write(format_->summary(RunStatus::Failed, {}));
                output_.flush();
            } catch (const std::exception&) {
                output_.cutBack([] {});  // no room for the summary: the status says it
            }
        });
    }

private:
    RecordingOutput& output_;
    std::unique_ptr<RecordingFormat> format_;
    bool described_;
    std::int64_t statusOffset_ = -1;
    std::string row_;
};

std::unique_ptr<RecordingEncoder> makeEncoder(RecordingOutput& output, SampleFormat format,
                                              const RecordingHeader* header) {
    // CSV and NDJSON work on any output, with or without a header.
    if (!isBinary(format)) return std::make_unique<TextEncoder>(output, format, header);
    const char* name = format == SampleFormat::Hdf5 ? "HDF5" : "C3D";
    if (!header) throw ToolError(std::string(name) + " is written by `record` to a file; `stream` writes CSV or NDJSON");
    if (!output.rewindable()) throw ToolError(std::string("an ") + name + " recording is written to a file, not to " + output.name());
    // HDF5 and C3D need a header and an output that can go back to earlier bytes.
    if (format == SampleFormat::Hdf5) return makeHdf5Encoder(output, *header);
    return makeC3dEncoder(output, *header);
}

}  // namespace

RecordingWriter::RecordingWriter(RecordingOutput& output, SampleFormat format, const RecordingHeader* header)
    : output_(output), encoder_(makeEncoder(output, format, header)) {
    // Flushing at once gets the header or column line out before the first sample.
    output_.flush();
}

// Does nothing after `finish` or when no row was added.
RecordingWriter::~RecordingWriter() { keepFailed(); }

void RecordingWriter::add(const SampleRow& row, services::Micros now) {
    ++rows_;
    encoder_->add(row, now);
}

void RecordingWriter::finish(RunStatus status, const std::vector<PlateSummary>& plates) {
    encoder_->finish(status, plates);
    settled_ = true;
    output_.commit();
}

std::string RecordingWriter::keepFailed() noexcept {
    if (settled_ || rows_ == 0) return {};
    // Set before marking, so a second call returns an empty string and marks nothing twice.
    settled_ = true;
    encoder_->markFailed();
    return output_.keep();
}

}  // namespace ravurevare::tool
