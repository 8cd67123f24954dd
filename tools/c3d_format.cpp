// C3D recordings, as the public C3D format description lays them out: a 512-byte header block,
// the parameter section (groups POINT, ANALOG, TRIAL, MANUFACTURER and the run's own RECORDING)
// and the data, one frame per plate frame, with no 3D points and one analog sample per frame:
// each plate's three forces as channels "plate<n> force_<c>" (n: the plate's number), in
// floating point on an Intel (little-endian) processor. Every plate must run at the same rate,
// the one analog rate a C3D file has.
//
// A frame is written once every plate has sent it or passed it; a frame a plate lost holds NaN
// in its channels. The frame counts (header, POINT:FRAMES, TRIAL:ACTUAL_END_FIELD for more than
// 65535 frames), the status and the frames lost are rewritten in place when the run ends.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>

#include "recording_encoder.h"
#include "recording_output.h"
#include "text_output.h"
#include "tool_error.h"

namespace ravurevare::tool {

namespace {

// Sizes come in 512-byte blocks: the header fills block 1, the parameter section starts at block 2
// and the data follows in whole blocks.
constexpr std::size_t kBlock = 512;
constexpr std::uint8_t kParameterKey = 0x50;
constexpr std::uint8_t kIntelProcessor = 84;
// The status is padded to this width when first written, so a later status can be rewritten over
// the same bytes without moving anything.
constexpr std::size_t kStatusWidth = 11;
constexpr int kChannelsPerPlate = 3;

// Each enumerator's value is the parameter's type byte; Int16 and Float match the bytes putInt16
// and putFloat write per element.
enum class C3dType : std::int8_t { Char = -1, Int16 = 2, Float = 4 };

// Writes the low byte first and keeps only the low 16 bits, so -1 is written as 0xFF 0xFF.
void putInt16(std::string& out, std::int32_t value) {
    const auto v = static_cast<std::uint16_t>(value);
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

// Copies the float's bits through memcpy rather than a cast, then writes them low byte first.
void putFloat(std::string& out, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((bits >> shift) & 0xFF);
}

// Cuts or space-pads to exactly width: "ok" at width 4 becomes "ok  ".
std::string padded(std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
}

// The parameter section, item by item; where a value is to be rewritten later, its offset in
// the section is noted.
class ParameterSection {
public:
    void group(std::int8_t id, const std::string& name, const std::string& description) {
        // A group's id byte holds its id negated, which sets it apart from a parameter, whose id
        // byte holds the positive id of its group.
        const std::size_t start = begin(name, static_cast<std::int8_t>(-id));
        out_ += static_cast<char>(description.size());
        out_ += description;
        end(start);
    }

    // Returns the offset of the value's first byte in the section.
    std::size_t parameter(std::int8_t group, const std::string& name, C3dType type, const std::vector<std::uint8_t>& dims,
                          const std::string& data, const std::string& description = {}) {
        // Item layout: name length, id, name, next-item offset, then type, dimension count,
        // dimensions, data, description length and description. Each length is one byte, so it can
        // be at most 255.
        const std::size_t start = begin(name, group);
        out_ += static_cast<char>(type);
        out_ += static_cast<char>(dims.size());
        for (const auto d : dims) out_ += static_cast<char>(d);
        // Noted so settle() can rewrite the value in place later.
        const std::size_t at = out_.size();
        out_ += data;
        out_ += static_cast<char>(description.size());
        out_ += description;
        end(start);
        return at;
    }

    std::size_t int16s(std::int8_t group, const std::string& name, const std::vector<std::int32_t>& values) {
        std::string data;
        for (const auto v : values) putInt16(data, v);
        // One value becomes a scalar with no dimensions, and more become one dimension: {1, 0} is
        // written with dims {2}.
        return parameter(group, name, C3dType::Int16, dimsOf(values.size()), data);
    }
    std::size_t floats(std::int8_t group, const std::string& name, const std::vector<float>& values) {
        std::string data;
        for (const auto v : values) putFloat(data, v);
        return parameter(group, name, C3dType::Float, dimsOf(values.size()), data);
    }
    std::size_t text(std::int8_t group, const std::string& name, const std::string& value) {
        // Clipped to 255 because its length goes in a single dimension byte.
        const std::string clipped = value.substr(0, 255);
        return parameter(group, name, C3dType::Char, {static_cast<std::uint8_t>(clipped.size())}, clipped);
    }
    void texts(std::int8_t group, const std::string& name, const std::vector<std::string>& values) {
        std::size_t width = 1;
        // Each value takes the width of the longest, clipped to 255 and at least 1: {"N", "mm"}
        // become "N " and "mm" with dims {2, 2}.
        for (const auto& v : values) width = std::max(width, std::min<std::size_t>(v.size(), 255));
        std::string data;
        for (const auto& v : values) data += padded(v.substr(0, width), width);
        parameter(group, name, C3dType::Char, {static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(values.size())},
                  data);
    }

    // The section's bytes, its four-byte start included, in whole blocks; the last item says
    // it is the last.
    std::string blocks() const {
        std::string section = out_;
        if (lastOffset_ != std::string::npos) {
            // A zero next-item offset on the last item ends the section.
            section[lastOffset_] = 0;
            section[lastOffset_ + 1] = 0;
        }
        // Rounded up to whole blocks and stored in the third start byte: 700 bytes take 2 blocks
        // and are zero-padded to 1024.
        const std::size_t count = (section.size() + kBlock - 1) / kBlock;
        section[2] = static_cast<char>(count);
        section.resize(count * kBlock, '\0');
        return section;
    }

private:
    static std::vector<std::uint8_t> dimsOf(std::size_t n) {
        if (n == 1) return {};
        return {static_cast<std::uint8_t>(n)};
    }

    std::size_t begin(const std::string& name, std::int8_t id) {
        out_ += static_cast<char>(name.size());
        out_ += static_cast<char>(id);
        out_ += name;
        // Remembered so blocks() can find the last item's offset field.
        lastOffset_ = out_.size();
        putInt16(out_, 0);  // the offset to the next item, set by end()
        return lastOffset_;
    }

    void end(std::size_t offsetField) {
        // The offset counts from the offset field itself to the end of the item, which is where
        // the next item starts.
        const auto distance = static_cast<std::int32_t>(out_.size() - offsetField);
        std::string word;
        putInt16(word, distance);
        out_.replace(offsetField, 2, word);
    }

    // Start bytes: 1, the parameter key, the block count that blocks() fills in, and the processor
    // type.
    std::string out_ = std::string{char(1), char(kParameterKey), char(0), char(kIntelProcessor)};
    std::size_t lastOffset_ = std::string::npos;
};

class C3dEncoder final : public RecordingEncoder {
public:
    C3dEncoder(RecordingOutput& output, const RecordingHeader& header) : output_(output) {
        // The counts are rewritten in place when the run ends, so the output has to be rewindable.
        // Header and parameters are written here, before the first sample.
        if (!output.rewindable()) throw ToolError("a C3D recording is written to a file, not to " + output.name());
        if (header.plates.empty()) throw ToolError("a C3D recording needs a plate");
        const float rate = header.plates.front().rateHz;
        for (const auto& plate : header.plates)
            if (plate.rateHz != rate)
                throw ToolError("a C3D file has one analog rate, and the plates run at " + number(rate) + " and " +
                                number(plate.rateHz) + " Hz: record them to separate files (--plate)");
        plates_ = header.plates.size();
        next_.assign(plates_, 0);
        channels_ = plates_ * kChannelsPerPlate;
        write(header, rate);
    }

    void add(const SampleRow& row, services::Micros now) override {
        // position is the plate's 1-based place in the header, and it chooses the plate's
        // channels.
        if (row.position < 1 || static_cast<std::size_t>(row.position) > plates_)
            throw ToolError("a sample of plate " + std::to_string(row.plate) + ", which the header does not describe");
        const auto plate = static_cast<std::size_t>(row.position - 1);
        // A repeated frame is refused too, since next_ is one past the last frame taken.
        if (row.frame < next_[plate]) throw ToolError("plate " + std::to_string(row.plate) + "'s frames go backwards");
        // New frames start as NaN, so a frame that a plate skips keeps NaN in its channels.
        while (firstPending_ + static_cast<std::int64_t>(pending_.size()) <= row.frame)
            pending_.emplace_back(channels_, std::numeric_limits<float>::quiet_NaN());
        auto& frame = pending_[static_cast<std::size_t>(row.frame - firstPending_)];
        for (int c = 0; c < kChannelsPerPlate; ++c) frame[plate * kChannelsPerPlate + static_cast<std::size_t>(c)] = row.forces[static_cast<std::size_t>(c)];
        next_[plate] = row.frame + 1;
        // Only frames every plate has passed are written: if plate 1's next frame is 6 and plate
        // 2's is 4, frames below 4 go out while 4 and 5 wait.
        writeFrames(*std::min_element(next_.begin(), next_.end()));
        output_.flushWhenDue(now);
    }

    void finish(RunStatus status, const std::vector<PlateSummary>& plates) override {
        // Everything pending goes out, including frames some plate never reached, whose channels
        // stay NaN.
        writeFrames(firstPending_ + static_cast<std::int64_t>(pending_.size()));
        std::vector<float> lost;
        for (const auto& p : plates) lost.push_back(static_cast<float>(p.framesLost));
        settle(status, lost);
    }

    void markFailed() noexcept override {
        output_.cutBack([this] {
            try {
                // The frame count comes from the bytes actually written after the data start, at
                // channels times four bytes a frame. The lost counts are left as they are, since
                // an empty list is passed.
                frames_ = (output_.written() - dataStart_) / static_cast<std::int64_t>(channels_ * 4);
                settle(RunStatus::Failed, {});
                output_.flush();
            } catch (const std::exception&) {
                // The frames written stay readable; the counts may say fewer.
            }
        });
    }

private:
    void write(const RecordingHeader& header, float rate) {
        ParameterSection p;
        p.group(1, "POINT", "3D points (none: force plates only)");
        p.int16s(1, "USED", {0});
        // A zero placeholder; framesAt_ keeps the place where settle() writes the real count.
        framesAt_ = p.int16s(1, "FRAMES", {0});
        p.floats(1, "SCALE", {-1.0f});
        p.floats(1, "RATE", {rate});
        // Zero until the section's size is known and the data block can be worked out below.
        const std::size_t dataStartAt = p.int16s(1, "DATA_START", {0});

        std::vector<std::string> labels, descriptions, units;
        for (std::size_t k = 0; k < plates_; ++k)
            for (int c = 0; c < kChannelsPerPlate; ++c) {
                const PlateLayout& layout = header.plates[k].layout;
                const std::string& component = layout.components[static_cast<std::size_t>(c)];
                labels.push_back("plate" + std::to_string(numberOf(header.plates[k], k)) + " " + component);
                descriptions.push_back("plate " + std::to_string(numberOf(header.plates[k], k)) + " " + printable(header.plates[k].serialNumber) +
                                       " " + component);
                units.push_back(layout.unit);
            }
        p.group(2, "ANALOG", "Analog channels: each plate's forces");
        p.int16s(2, "USED", {static_cast<std::int32_t>(channels_)});
        p.texts(2, "LABELS", labels);
        p.texts(2, "DESCRIPTIONS", descriptions);
        p.texts(2, "UNITS", units);
        p.floats(2, "SCALE", std::vector<float>(channels_, 1.0f));
        p.int16s(2, "OFFSET", std::vector<std::int32_t>(channels_, 0));
        p.floats(2, "GEN_SCALE", {1.0f});
        p.floats(2, "RATE", {rate});

        p.group(3, "TRIAL", "The frames recorded");
        p.int16s(3, "ACTUAL_START_FIELD", {1, 0});
        // Two words, low then high 16 bits, so counts past 65535 fit; ACTUAL_START_FIELD {1, 0} is
        // frame 1.
        endFieldAt_ = p.int16s(3, "ACTUAL_END_FIELD", {0, 0});
        p.floats(3, "CAMERA_RATE", {rate});

        p.group(4, "MANUFACTURER", "The program that wrote the file");
        p.text(4, "SOFTWARE", "ravurevare");
        p.text(4, "VERSION_LABEL", header.version);

        p.group(5, "RECORDING", "The run");
        statusAt_ = p.text(5, "STATUS", padded(statusWord(RunStatus::Recording), kStatusWidth));
        p.text(5, "STARTED", header.started);
        p.text(5, "HOST", header.host);
        std::vector<std::string> serials, zeros;
        for (const auto& plate : header.plates) {
            serials.push_back(printable(plate.serialNumber));
            zeros.push_back(plate.zeroSource);
        }
        p.texts(5, "SERIAL_NUMBERS", serials);
        p.texts(5, "ZERO_SOURCES", zeros);
        if (!header.meta.empty()) {
            std::vector<std::string> keys, values;
            for (const auto& [key, value] : header.meta) {
                keys.push_back(key);
                values.push_back(value);
            }
            p.texts(5, "META_KEYS", keys);
            p.texts(5, "META_VALUES", values);
        }
        framesLostAt_ = p.floats(5, "FRAMES_LOST", std::vector<float>(plates_, 0.0f));
        // Where each plate lies in the lab (metres; NaN where the layout does not say).
        std::string positions;
        for (const auto& plate : header.plates)
            for (std::size_t c = 0; c < 3; ++c)
                putFloat(positions, plate.layout.positionM ? static_cast<float>((*plate.layout.positionM)[c])
                                                           : std::numeric_limits<float>::quiet_NaN());
        // Three floats per plate, plate after plate.
        p.parameter(5, "POSITIONS_M", C3dType::Float, {3, static_cast<std::uint8_t>(plates_)}, positions);

        std::string section = p.blocks();
        // Block 1 is the header and the section starts at block 2, so a 3-block section puts the
        // data at block 5.
        const auto dataBlock = static_cast<std::int32_t>(2 + section.size() / kBlock);
        std::string word;
        putInt16(word, dataBlock);
        // Filled into the copy before it is written, so DATA_START never needs a later rewrite.
        section.replace(dataStartAt, 2, word);

        std::string block(kBlock, '\0');
        std::string words;
        words += char(2);
        words += char(kParameterKey);
        putInt16(words, 0);                                     // 3D points
        putInt16(words, static_cast<std::int32_t>(channels_));  // analog values per frame
        putInt16(words, 1);                                     // first frame
        putInt16(words, 0);                                     // last frame, set at the end
        putInt16(words, 0);                                     // interpolation gap
        putFloat(words, -1.0f);                                 // negative: floating-point data
        putInt16(words, dataBlock);
        putInt16(words, 1);  // analog samples per frame
        putFloat(words, rate);
        block.replace(0, words.size(), words);

        // Offsets are counted from what the output already holds. With data at block 5, dataStart_
        // is base + 2048: the 512-byte header plus 1536 bytes of parameters.
        const std::int64_t base = output_.written();
        sectionStart_ = base + static_cast<std::int64_t>(kBlock);
        dataStart_ = base + static_cast<std::int64_t>(kBlock) * (dataBlock - 1);
        output_.write(block);
        output_.write(section);
    }

    // Writes the frames before `end`.
    void writeFrames(std::int64_t end) {
        std::string bytes;
        // Stops at end or when nothing is pending, whichever comes first; frames_ counts every
        // frame written.
        while (firstPending_ < end && !pending_.empty()) {
            bytes.clear();
            for (const float v : pending_.front()) putFloat(bytes, v);
            output_.write(bytes);
            pending_.pop_front();
            ++firstPending_;
            ++frames_;
        }
    }

    // Pads the data to whole blocks and rewrites the counts and the status.
    void settle(RunStatus status, const std::vector<float>& framesLost) {
        // Pads the data to whole blocks counted from its start. With 6 channels a frame is 24
        // bytes, so 30 frames make 720, the tail is 208 and 304 zero bytes follow.
        const auto tail = static_cast<std::size_t>((output_.written() - dataStart_) % static_cast<std::int64_t>(kBlock));
        if (tail != 0) output_.write(std::string(kBlock - tail, '\0'));
        // The header's last-frame word at offset 8 and POINT:FRAMES hold only 16 bits, so they
        // stop at 65535.
        const auto shortCount = static_cast<std::int32_t>(std::min<std::int64_t>(frames_, 0xFFFF));
        std::string word;
        putInt16(word, shortCount);
        output_.rewrite(8, word);
        output_.rewrite(sectionStart_ + static_cast<std::int64_t>(framesAt_), word);
        std::string end;
        // The full count is split into two words: 70000 frames give 4464 low and 1 high.
        putInt16(end, static_cast<std::int32_t>(frames_ & 0xFFFF));
        putInt16(end, static_cast<std::int32_t>(frames_ >> 16));
        output_.rewrite(sectionStart_ + static_cast<std::int64_t>(endFieldAt_), end);
        output_.rewrite(sectionStart_ + static_cast<std::int64_t>(statusAt_), padded(statusWord(status), kStatusWidth));
        // Skipped when the list does not hold one value per plate, as with the empty list from
        // markFailed.
        if (framesLost.size() == plates_) {
            std::string lost;
            for (const float v : framesLost) putFloat(lost, v);
            output_.rewrite(sectionStart_ + static_cast<std::int64_t>(framesLostAt_), lost);
        }
    }

    RecordingOutput& output_;
    std::size_t plates_ = 0;
    std::size_t channels_ = 0;
    std::vector<std::int64_t> next_;  // per plate, the frame after its last
    // Frames not yet written, oldest first, each holding channels_ floats; firstPending_ is the
    // frame number of the front one.
    std::deque<std::vector<float>> pending_;
    std::int64_t firstPending_ = 0;
    // Frames written so far, which settle() stores as the counts.
    std::int64_t frames_ = 0;
    // Absolute offsets in the output of the parameter section and of the data; the *At_ offsets
    // below are relative to the section.
    std::int64_t sectionStart_ = 0;
    std::int64_t dataStart_ = 0;
    std::size_t framesAt_ = 0, endFieldAt_ = 0, statusAt_ = 0, framesLostAt_ = 0;
};

}  // namespace

// Construction writes the header and parameters at once, and throws ToolError for a non-rewindable
// output, for no plates or for plates at different rates.
std::unique_ptr<RecordingEncoder> makeC3dEncoder(RecordingOutput& output, const RecordingHeader& header) {
    return std::make_unique<C3dEncoder>(output, header);
}

}  // namespace ravurevare::tool
