// HDF5 recordings through the HDF5 C library: one group per plate ("plate1", ...) holding one
// dataset per column (`counts`, `volts` and `forces` three wide), chunked, shuffled and deflated,
// with the plate's description as the group's attributes and the run's on the root. A chunk holds
// about a second of the plate's rows; rows are kept per plate and each chunk is written once,
// whole, and the file flushed after it (at most once a second), so the file on the disk is
// complete up to the last second or two. The status attribute says "recording" until the run
// ends, as the text formats' header does.
//
// The library writes the part file RecordingOutput created exclusively, reached through its open
// descriptor (/proc/self/fd/N), so it never opens a name an attacker could have swapped.
//
// A write the library fails half way leaves a file it cannot open again (its superblock already
// counts space that was never written). So the room for each write, with a margin for the
// metadata and for closing, is taken from the file system first (posix_fallocate on the same
// descriptor): on a full disk that is what fails, the library is never asked to write into it,
// and the file is closed whole with the rows written so far and the status "failed".

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <hdf5.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <functional>
#include <queue>
#include <system_error>
#include <utility>

#include "common/text.h"
#include "recording_encoder.h"
#include "recording_output.h"
#include "recording_reader.h"
#include "tool_error.h"

namespace ravurevare::tool {

namespace {

// About a second of a plate's rows, within bounds that keep chunks worth compressing.
hsize_t chunkRowsFor(float rateHz) {
    return static_cast<hsize_t>(std::clamp(std::lround(rateHz), 64L, 4096L));
}
constexpr unsigned kDeflateLevel = 4;
constexpr services::Micros kFlushInterval = 1'000'000;
// Room for the metadata a flush or the closing writes: object headers, chunk indexes, the
// summary's attributes.
constexpr std::int64_t kMetadataMargin = 256 * 1024;

// The library's handles, each closed by its own function.
class Handle {
public:
    Handle() = default;
    Handle(hid_t id, herr_t (*close)(hid_t)) : id_(id), close_(close) {}
    Handle(Handle&& other) noexcept : id_(std::exchange(other.id_, -1)), close_(other.close_) {}
    Handle& operator=(Handle&& other) noexcept {
        reset();
        id_ = std::exchange(other.id_, -1);
        close_ = other.close_;
        return *this;
    }
    ~Handle() { reset(); }
    hid_t get() const { return id_; }
    // Forgets the handle without closing it: closing writes, and after a failed write that
    // would break what is on the disk.
    void release() { id_ = -1; }
    herr_t reset() {
        const herr_t result = id_ >= 0 ? close_(id_) : 0;
        id_ = -1;
        return result;
    }

private:
    hid_t id_ = -1;
    herr_t (*close_)(hid_t) = nullptr;
};

// A failed call: the system's reason where the library left one (a full disk), else EIO.
[[noreturn]] void fail(const std::string& what) {
    throw std::system_error(errno != 0 ? errno : EIO, std::generic_category(), what);
}

hid_t checked(hid_t id, const std::string& what) {
    if (id < 0) fail(what);
    return id;
}

void check(herr_t result, const std::string& what) {
    if (result < 0) fail(what);
}

// The library prints its error stack by default; the tool says what failed itself. Nor may it
// close its files at the process's exit: after a failed write (a full disk) a file it could not
// close makes its exit handler crash, where the system's closing of the descriptors is enough.
//
// The library takes and frees its compression buffers for every chunk; without a threshold the C
// library hands that memory back to the system each time and takes it again, page by page, which
// costs more than the compression.
void prepareLibrary() {
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    H5dont_atexit();
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
}

struct ColumnType {
    const char* name;
    const char* units;  // empty: none
    hid_t fileType;     // little-endian, whatever the machine
    hid_t memoryType;
    std::size_t bytes;
    hsize_t width;
};

// The columns in the order of the CSV's, each plate's group holding one dataset of each.
std::vector<ColumnType> columnTypes() {
    prepareLibrary();  // before the first type names the library
    return {{"sample", "", H5T_STD_I64LE, H5T_NATIVE_INT64, 8, 1},
            {"frame", "", H5T_STD_I64LE, H5T_NATIVE_INT64, 8, 1},
            {"sequence", "", H5T_STD_U8LE, H5T_NATIVE_UINT8, 1, 1},
            {"time_s", "s", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, 8, 1},
            {"arrival_s", "s", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, 8, 1},
            {"gap", "frames lost before", H5T_STD_I64LE, H5T_NATIVE_INT64, 8, 1},
            {"clipped", "", H5T_STD_U8LE, H5T_NATIVE_UINT8, 1, 1},
            {"counts", "zero-corrected counts", H5T_STD_I32LE, H5T_NATIVE_INT32, 4, 3},
            {"volts", "V", H5T_IEEE_F32LE, H5T_NATIVE_FLOAT, 4, 3},
            {"forces", "units of the calibration matrix", H5T_IEEE_F32LE, H5T_NATIVE_FLOAT, 4, 3}};
}

// Each column's values of one row, as bytes in the machine's order, in columnTypes()' order.
template <typename Visit>
void visitColumns(SampleRow& row, Visit visit) {
    std::uint8_t sequence = static_cast<std::uint8_t>(row.sequence);
    std::uint8_t clipped = row.clipped ? 1 : 0;
    visit(&row.sample);
    visit(&row.frame);
    visit(&sequence);
    visit(&row.timeS);
    visit(&row.arrivalS);
    visit(&row.gap);
    visit(&clipped);
    visit(row.counts.data());
    visit(row.volts.data());
    visit(row.forces.data());
    row.sequence = sequence;
    row.clipped = clipped != 0;
}

Handle stringType() {
    Handle type(H5Tcopy(H5T_C_S1), H5Tclose);
    H5Tset_size(type.get(), H5T_VARIABLE);
    H5Tset_cset(type.get(), H5T_CSET_UTF8);
    return type;
}

void setAttribute(hid_t object, const char* name, hid_t fileType, hid_t memoryType, const void* data,
                  std::vector<hsize_t> dims) {
    const std::string what = std::string("cannot write the attribute ") + name;
    Handle space(checked(dims.empty() ? H5Screate(H5S_SCALAR)
                                      : H5Screate_simple(static_cast<int>(dims.size()), dims.data(), nullptr),
                         what),
                 H5Sclose);
    if (H5Aexists(object, name) > 0) H5Adelete(object, name);
    Handle attribute(checked(H5Acreate2(object, name, fileType, space.get(), H5P_DEFAULT, H5P_DEFAULT), what),
                     H5Aclose);
    check(H5Awrite(attribute.get(), memoryType, data), what);
}

void setString(hid_t object, const char* name, const std::string& value) {
    const Handle type = stringType();
    const char* text = value.c_str();
    setAttribute(object, name, type.get(), type.get(), &text, {});
}

template <typename T>
void setNumbers(hid_t object, const char* name, hid_t fileType, hid_t memoryType, const T* values, std::size_t n) {
    setAttribute(object, name, fileType, memoryType, values, n == 1 ? std::vector<hsize_t>{} : std::vector<hsize_t>{n});
}

// The status is a fixed-length string, so that it is rewritten in place in the root's header:
// after a full disk that needs no room.
constexpr std::size_t kStatusWidth = 11;

Handle statusType() {
    Handle type(H5Tcopy(H5T_C_S1), H5Tclose);
    H5Tset_size(type.get(), kStatusWidth);
    H5Tset_strpad(type.get(), H5T_STR_NULLPAD);
    return type;
}

std::string statusText(RunStatus status) {
    std::string text = statusWord(status);
    text.resize(kStatusWidth, '\0');
    return text;
}

void createStatus(hid_t root) {
    const Handle type = statusType();
    setAttribute(root, "status", type.get(), type.get(), statusText(RunStatus::Recording).data(), {});
}

void writeStatus(hid_t root, RunStatus status) {
    const Handle type = statusType();
    Handle attribute(checked(H5Aopen(root, "status", H5P_DEFAULT), "cannot write the status"), H5Aclose);
    check(H5Awrite(attribute.get(), type.get(), statusText(status).data()), "cannot write the status");
}

// The lab's meta entries as the string attributes of a group "meta", in the order given.
void writeMeta(hid_t root, const std::vector<std::pair<std::string, std::string>>& meta) {
    Handle properties(checked(H5Pcreate(H5P_GROUP_CREATE), "cannot create the group meta"), H5Pclose);
    check(H5Pset_attr_creation_order(properties.get(), H5P_CRT_ORDER_TRACKED | H5P_CRT_ORDER_INDEXED),
          "cannot create the group meta");
    Handle group(checked(H5Gcreate2(root, "meta", H5P_DEFAULT, properties.get(), H5P_DEFAULT), "cannot create the group meta"),
                 H5Gclose);
    for (const auto& [key, value] : meta) setString(group.get(), key.c_str(), value);
}

// A plate's group is named for its place in the file (plate1, plate2, ...); its attribute
// "plate" holds its number, which CSV and NDJSON rows carry.
void describePlate(hid_t group, int number, const PlateDescription& plate) {
    setNumbers(group, "plate", H5T_STD_I32LE, H5T_NATIVE_INT, &number, 1);
    setString(group, "serial_number", text::toUtf8(plate.serialNumber));
    setString(group, "path", text::toUtf8(plate.path));
    setString(group, "firmware", plate.firmware);
    const auto& c = plate.calibration;
    const auto rows = static_cast<hsize_t>(std::max(0, c.ubound(1) - c.lbound(1) + 1));
    const auto cols = static_cast<hsize_t>(std::max(0, c.ubound(2) - c.lbound(2) + 1));
    std::vector<float> matrix;
    for (std::int32_t r = c.lbound(1); r <= c.ubound(1); ++r)
        for (std::int32_t k = c.lbound(2); k <= c.ubound(2); ++k) matrix.push_back(c(r, k));
    setAttribute(group, "calibration", H5T_IEEE_F32LE, H5T_NATIVE_FLOAT, matrix.data(), {rows, cols});
    setNumbers(group, "stored_zero_counts", H5T_STD_I32LE, H5T_NATIVE_INT32, plate.storedZero.data(), 4);
    setNumbers(group, "zero_counts", H5T_STD_I32LE, H5T_NATIVE_INT32, plate.zeroUsed.data(), 3);
    setString(group, "zero_source", plate.zeroSource);
    setNumbers(group, "excitation_v", H5T_IEEE_F32LE, H5T_NATIVE_FLOAT, &plate.excitationVolts, 1);
    setNumbers(group, "turbo", H5T_STD_I16LE, H5T_NATIVE_INT16, &plate.turboMode, 1);
    setNumbers(group, "decimation", H5T_STD_I16LE, H5T_NATIVE_INT16, &plate.decimation, 1);
    setNumbers(group, "rate_hz", H5T_IEEE_F32LE, H5T_NATIVE_FLOAT, &plate.rateHz, 1);
    setNumbers(group, "3db_hz", H5T_IEEE_F32LE, H5T_NATIVE_FLOAT, &plate.threeDbHz, 1);
    const Handle type = stringType();
    const char* names[3] = {plate.layout.components[0].c_str(), plate.layout.components[1].c_str(),
                            plate.layout.components[2].c_str()};
    setAttribute(group, "components", type.get(), type.get(), names, {3});
    setString(group, "unit", plate.layout.unit);
    if (plate.layout.positionM)
        setNumbers(group, "position_m", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, plate.layout.positionM->data(), 3);
}

std::string groupName(std::size_t position) { return "plate" + std::to_string(position); }

class Hdf5Encoder final : public RecordingEncoder {
public:
    Hdf5Encoder(RecordingOutput& output, const RecordingHeader& header)
        : columns_(columnTypes()), descriptor_(output.descriptor()) {
        reserve(0);
        errno = 0;
        file_ = Handle(checked(H5Fcreate(output.descriptorPath().c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT),
                               "cannot create the HDF5 file " + output.name()),
                       H5Fclose);
        const hid_t root = file_.get();
        setString(root, "tool", "ravurevare");
        setString(root, "version", header.version);
        createStatus(root);
        setString(root, "started", header.started);
        setString(root, "host", header.host);
        writeMeta(root, header.meta);
        for (std::size_t k = 0; k < header.plates.size(); ++k) {
            Plate plate;
            plate.group = Handle(checked(H5Gcreate2(root, groupName(k + 1).c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
                                         "cannot create a plate's group"),
                                 H5Gclose);
            describePlate(plate.group.get(), numberOf(header.plates[k], k), header.plates[k]);
            plate.chunkRows = chunkRowsFor(header.plates[k].rateHz);
            for (const ColumnType& column : columns_)
                plate.datasets.push_back(createDataset(plate.group.get(), column, plate.chunkRows));
            setString(plate.datasets.back().get(), "units", header.plates[k].layout.unit);  // forces
            plate.buffers.resize(columns_.size());
            plates_.push_back(std::move(plate));
        }
        flush(0);
    }

    void add(const SampleRow& sample, services::Micros now) override {
        if (sample.position < 1 || static_cast<std::size_t>(sample.position) > plates_.size())
            throw ToolError("a sample of plate " + std::to_string(sample.plate) + ", which the header does not describe");
        Plate& plate = plates_[static_cast<std::size_t>(sample.position - 1)];
        SampleRow row = sample;
        std::size_t k = 0;
        visitColumns(row, [&](const auto* value) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(value);
            plate.buffers[k].insert(plate.buffers[k].end(), bytes, bytes + columns_[k].bytes * columns_[k].width);
            ++k;
        });
        if (++plate.held >= plate.chunkRows) {
            writeHeld(plate);
            unflushedChunks_ = true;
        }
        if (unflushedChunks_ && now - lastFlush_ >= kFlushInterval) flush(now);
    }

    void finish(RunStatus status, const std::vector<PlateSummary>& summaries) override {
        reserve(heldBytes());
        for (std::size_t k = 0; k < plates_.size() && k < summaries.size(); ++k) {
            const hid_t group = plates_[k].group.get();
            const PlateSummary& s = summaries[k];
            setNumbers(group, "samples", H5T_STD_I64LE, H5T_NATIVE_INT64, &s.samples, 1);
            setNumbers(group, "frames_lost", H5T_STD_I64LE, H5T_NATIVE_INT64, &s.framesLost, 1);
            setNumbers(group, "clipped_samples", H5T_STD_I64LE, H5T_NATIVE_INT64, &s.clipped, 1);
            if (s.zeroDeviation)
                setNumbers(group, "zero_sd_counts", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, s.zeroDeviation->data(), 3);
        }
        writeStatus(file_.get(), status);
        close();
    }

    // When the room ran out, the library has written nothing it could not: the file is closed
    // with the rows written so far. After a failure of the library's own, nothing more is
    // written (not even by closing) but the status, in place.
    void markFailed() noexcept override {
        if (roomRanOut_) {
            try {
                plates_.clear();
                writeStatus(file_.get(), RunStatus::Failed);
                closeFile();
                return;
            } catch (const std::exception&) {
            }
        }
        if (file_.get() >= 0) {
            try {
                writeStatus(file_.get(), RunStatus::Failed);
            } catch (const std::exception&) {
                // The status goes on saying "recording": the tool's message says it failed.
            }
        }
        for (Plate& plate : plates_) {
            for (Handle& dataset : plate.datasets) dataset.release();
            plate.group.release();
        }
        plates_.clear();
        file_.release();
    }

private:
    struct Plate {
        Handle group;
        std::vector<Handle> datasets;
        std::vector<std::vector<unsigned char>> buffers;  // rows held, per column
        hsize_t held = 0;
        hsize_t written = 0;
        hsize_t chunkRows = 0;
    };

    static Handle createDataset(hid_t group, const ColumnType& column, hsize_t chunkRows) {
        const int rank = column.width == 1 ? 1 : 2;
        const hsize_t dims[2] = {0, column.width};
        const hsize_t most[2] = {H5S_UNLIMITED, column.width};
        const hsize_t chunk[2] = {chunkRows, column.width};
        const std::string what = std::string("cannot create the dataset ") + column.name;
        Handle space(checked(H5Screate_simple(rank, dims, most), what), H5Sclose);
        Handle properties(checked(H5Pcreate(H5P_DATASET_CREATE), what), H5Pclose);
        check(H5Pset_chunk(properties.get(), rank, chunk), what);
        check(H5Pset_shuffle(properties.get()), what);
        check(H5Pset_deflate(properties.get(), kDeflateLevel), what);
        // No chunk cache: every chunk is written whole, once, compressed as it is written
        // rather than all together at the next flush.
        Handle access(checked(H5Pcreate(H5P_DATASET_ACCESS), what), H5Pclose);
        check(H5Pset_chunk_cache(access.get(), 0, 0, 1.0), what);
        Handle dataset(checked(H5Dcreate2(group, column.name, column.fileType, space.get(), H5P_DEFAULT,
                                          properties.get(), access.get()),
                               what),
                       H5Dclose);
        if (*column.units) setString(dataset.get(), "units", column.units);
        return dataset;
    }

    // Takes the room for `bytes` more and what the library holds unwritten, or throws (the
    // system's reason) before the library would write into a full disk.
    void reserve(std::int64_t bytes) {
        hsize_t size = 0;
        if (file_.get() >= 0) H5Fget_filesize(file_.get(), &size);
        const auto end = static_cast<off_t>(static_cast<std::int64_t>(size) + unflushed_ + bytes + kMetadataMargin);
        if (end <= reserved_) return;
        // Taken a few chunks ahead, so that most writes need no call.
        const off_t ahead = end + kMetadataMargin;
        if (const int error = posix_fallocate(descriptor_, 0, ahead); error != 0) {
            roomRanOut_ = true;
            throw std::system_error(error, std::generic_category(), "cannot write the HDF5 file");
        }
        reserved_ = ahead;
    }

    std::int64_t heldBytes() const {
        std::int64_t bytes = 0;
        for (const Plate& plate : plates_)
            for (const auto& buffer : plate.buffers) bytes += static_cast<std::int64_t>(buffer.size());
        return bytes;
    }

    void writeHeld(Plate& plate) {
        if (plate.held == 0) return;
        std::int64_t bytes = 0;
        for (const auto& buffer : plate.buffers) bytes += static_cast<std::int64_t>(buffer.size());
        reserve(bytes);
        unflushed_ += bytes;
        for (std::size_t k = 0; k < columns_.size(); ++k) {
            const ColumnType& column = columns_[k];
            const hid_t dataset = plate.datasets[k].get();
            const int rank = column.width == 1 ? 1 : 2;
            const hsize_t size[2] = {plate.written + plate.held, column.width};
            const hsize_t start[2] = {plate.written, 0};
            const hsize_t count[2] = {plate.held, column.width};
            const std::string what = std::string("cannot write the dataset ") + column.name;
            errno = 0;
            check(H5Dset_extent(dataset, size), what);
            Handle fileSpace(checked(H5Dget_space(dataset), what), H5Sclose);
            check(H5Sselect_hyperslab(fileSpace.get(), H5S_SELECT_SET, start, nullptr, count, nullptr), what);
            Handle memorySpace(checked(H5Screate_simple(rank, count, nullptr), what), H5Sclose);
            check(H5Dwrite(dataset, column.memoryType, memorySpace.get(), fileSpace.get(), H5P_DEFAULT,
                             plate.buffers[k].data()),
                  what);
            plate.buffers[k].clear();
        }
        plate.written += plate.held;
        plate.held = 0;
    }

    void flush(services::Micros now) {
        reserve(0);
        errno = 0;
        check(H5Fflush(file_.get(), H5F_SCOPE_LOCAL), "cannot write the HDF5 file");
        lastFlush_ = now;
        unflushedChunks_ = false;
        unflushed_ = 0;
        reserved_ = fileLength();  // the library may cut the file back to what it uses
    }

    off_t fileLength() const {
        struct stat status {};
        return fstat(descriptor_, &status) == 0 ? status.st_size : 0;
    }

    // Closes the file and gives back the room taken ahead of the library's last write.
    void close() {
        for (Plate& plate : plates_) writeHeld(plate);
        plates_.clear();
        reserve(0);
        closeFile();
    }

    void closeFile() {
        errno = 0;
        check(H5Fflush(file_.get(), H5F_SCOPE_LOCAL), "cannot write the HDF5 file");
        haddr_t used = 0;
        check(H5Fget_eoa(file_.get(), &used), "cannot write the HDF5 file");
        check(file_.reset(), "cannot write the HDF5 file");
        if (fileLength() > static_cast<off_t>(used) && ftruncate(descriptor_, static_cast<off_t>(used)) != 0)
            fail("cannot write the HDF5 file");
    }

    std::vector<ColumnType> columns_;
    int descriptor_;
    Handle file_;
    std::vector<Plate> plates_;
    services::Micros lastFlush_ = 0;
    std::int64_t unflushed_ = 0;  // bytes handed to the library since its last flush
    off_t reserved_ = 0;          // the file's length taken from the file system
    bool roomRanOut_ = false;
    bool unflushedChunks_ = false;
};

// Reading back.

std::string readString(hid_t object, const char* name) {
    if (H5Aexists(object, name) <= 0) return {};
    Handle attribute(H5Aopen(object, name, H5P_DEFAULT), H5Aclose);
    const Handle type = stringType();
    char* text = nullptr;
    if (attribute.get() < 0 || H5Aread(attribute.get(), type.get(), &text) < 0 || !text) return {};
    std::string value = text;
    H5free_memory(text);
    return value;
}

std::string readStatus(hid_t root) {
    if (H5Aexists(root, "status") <= 0) return {};
    Handle attribute(H5Aopen(root, "status", H5P_DEFAULT), H5Aclose);
    const Handle type = statusType();
    char text[kStatusWidth + 1] = {};
    if (attribute.get() < 0 || H5Aread(attribute.get(), type.get(), text) < 0) return {};
    return text;
}

// An attribute's values converted to T; empty when it is missing.
template <typename T>
std::vector<T> readNumbers(hid_t object, const char* name, hid_t memoryType) {
    if (H5Aexists(object, name) <= 0) return {};
    Handle attribute(H5Aopen(object, name, H5P_DEFAULT), H5Aclose);
    Handle space(H5Aget_space(attribute.get()), H5Sclose);
    const hssize_t n = H5Sget_simple_extent_npoints(space.get());
    if (n <= 0) return {};
    std::vector<T> values(static_cast<std::size_t>(n));
    if (H5Aread(attribute.get(), memoryType, values.data()) < 0) return {};
    return values;
}

template <typename T>
T readNumber(hid_t object, const char* name, hid_t memoryType) {
    const auto values = readNumbers<T>(object, name, memoryType);
    return values.empty() ? T{} : values.front();
}

class Hdf5Reader final : public RecordingReader {
public:
    explicit Hdf5Reader(const std::string& path) : columns_(columnTypes()) {
        if (H5Fis_hdf5(path.c_str()) <= 0) throw ToolError(path + " is not an HDF5 file");
        file_ = Handle(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
        const hid_t root = file_.get();
        if (root < 0 || readString(root, "tool") != "ravurevare")
            throw ToolError(path + " is not a ravurevare HDF5 recording");
        header_.version = readString(root, "version");
        header_.started = readString(root, "started");
        header_.host = readString(root, "host");
        status_ = statusFromWord(readStatus(root)).value_or(RunStatus::Recording);
        readMeta(root);
        for (std::size_t k = 1; H5Lexists(root, groupName(k).c_str(), H5P_DEFAULT) > 0; ++k) readPlate(path, k);
        for (std::size_t k = 0; k < plates_.size(); ++k)
            if (!plates_[k].empty()) order_.push({plates_[k].front().arrivalS, k});
    }

    const RecordingHeader& header() const override { return header_; }
    RunStatus status() const override { return status_; }
    const std::vector<PlateSummary>& summaries() const override { return summaries_; }

    // The plates' rows merged by arrival, as a recording's text file has them.
    bool next(SampleRow& row) override {
        if (order_.empty()) return false;
        const std::size_t k = order_.top().second;
        order_.pop();
        row = plates_[k][positions_[k]++];
        if (positions_[k] < plates_[k].size()) order_.push({plates_[k][positions_[k]].arrivalS, k});
        return true;
    }

private:
    void readPlate(const std::string& path, std::size_t position) {
        Handle group(H5Gopen2(file_.get(), groupName(position).c_str(), H5P_DEFAULT), H5Gclose);
        const hid_t g = group.get();
        PlateDescription d;
        d.number = H5Aexists(g, "plate") > 0 ? readNumber<int>(g, "plate", H5T_NATIVE_INT) : static_cast<int>(position);
        d.serialNumber = text::fromUtf8(readString(g, "serial_number"));
        d.path = text::fromUtf8(readString(g, "path"));
        d.firmware = readString(g, "firmware");
        readCalibration(g, d);
        const auto stored = readNumbers<std::int32_t>(g, "stored_zero_counts", H5T_NATIVE_INT32);
        std::copy_n(stored.begin(), std::min<std::size_t>(stored.size(), 4), d.storedZero.begin());
        const auto used = readNumbers<std::int32_t>(g, "zero_counts", H5T_NATIVE_INT32);
        std::copy_n(used.begin(), std::min<std::size_t>(used.size(), 3), d.zeroUsed.begin());
        d.zeroSource = readString(g, "zero_source");
        d.excitationVolts = readNumber<float>(g, "excitation_v", H5T_NATIVE_FLOAT);
        d.turboMode = readNumber<std::int16_t>(g, "turbo", H5T_NATIVE_INT16);
        d.decimation = readNumber<std::int16_t>(g, "decimation", H5T_NATIVE_INT16);
        d.rateHz = readNumber<float>(g, "rate_hz", H5T_NATIVE_FLOAT);
        d.threeDbHz = readNumber<float>(g, "3db_hz", H5T_NATIVE_FLOAT);
        readComponents(g, d.layout);
        if (H5Aexists(g, "unit") > 0) d.layout.unit = readString(g, "unit");
        const auto place = readNumbers<double>(g, "position_m", H5T_NATIVE_DOUBLE);
        if (place.size() == 3) d.layout.positionM = std::array<double, 3>{place[0], place[1], place[2]};
        header_.plates.push_back(std::move(d));

        if (H5Aexists(g, "samples") > 0) {
            PlateSummary s;
            s.plate = d.number;
            s.samples = readNumber<std::int64_t>(g, "samples", H5T_NATIVE_INT64);
            s.framesLost = readNumber<std::int64_t>(g, "frames_lost", H5T_NATIVE_INT64);
            s.clipped = readNumber<std::int64_t>(g, "clipped_samples", H5T_NATIVE_INT64);
            const auto deviation = readNumbers<double>(g, "zero_sd_counts", H5T_NATIVE_DOUBLE);
            if (deviation.size() == 3) s.zeroDeviation = std::array<double, 3>{deviation[0], deviation[1], deviation[2]};
            summaries_.push_back(s);
        }

        std::vector<std::vector<unsigned char>> values;
        hsize_t rows = 0;
        for (const ColumnType& column : columns_) {
            Handle dataset(H5Dopen2(g, column.name, H5P_DEFAULT), H5Dclose);
            Handle space(H5Dget_space(dataset.get()), H5Sclose);
            hsize_t dims[2] = {0, 0};
            if (dataset.get() < 0 || H5Sget_simple_extent_dims(space.get(), dims, nullptr) < 0 ||
                (values.size() > 0 && dims[0] != rows))
                throw ToolError(path + ": plate " + std::to_string(position) + "'s " + column.name + " cannot be read");
            rows = dims[0];
            values.emplace_back(rows * column.width * column.bytes);
            if (rows > 0 && H5Dread(dataset.get(), column.memoryType, H5S_ALL, H5S_ALL, H5P_DEFAULT,
                                    values.back().data()) < 0)
                throw ToolError(path + ": plate " + std::to_string(position) + "'s " + column.name + " cannot be read");
        }
        std::vector<SampleRow> samples(rows);
        for (hsize_t r = 0; r < rows; ++r) {
            SampleRow& row = samples[r];
            row.plate = header_.plates.back().number;
            row.position = static_cast<int>(position);
            std::size_t k = 0;
            visitColumns(row, [&](auto* value) {
                const std::size_t size = columns_[k].bytes * columns_[k].width;
                std::memcpy(value, values[k].data() + r * size, size);
                ++k;
            });
        }
        plates_.push_back(std::move(samples));
        positions_.push_back(0);
    }

    void readMeta(hid_t root) {
        if (H5Lexists(root, "meta", H5P_DEFAULT) <= 0) return;
        Handle group(H5Gopen2(root, "meta", H5P_DEFAULT), H5Gclose);
        H5O_info_t info{};
        if (group.get() < 0 || H5Oget_info2(group.get(), &info, H5O_INFO_NUM_ATTRS) < 0) return;
        for (hsize_t i = 0; i < info.num_attrs; ++i) {
            char name[64] = {};
            if (H5Aget_name_by_idx(group.get(), ".", H5_INDEX_CRT_ORDER, H5_ITER_INC, i, name, sizeof name, H5P_DEFAULT) <= 0)
                continue;
            header_.meta.emplace_back(name, readString(group.get(), name));
        }
    }

    static void readComponents(hid_t group, PlateLayout& layout) {
        if (H5Aexists(group, "components") <= 0) return;
        Handle attribute(H5Aopen(group, "components", H5P_DEFAULT), H5Aclose);
        Handle space(H5Aget_space(attribute.get()), H5Sclose);
        if (H5Sget_simple_extent_npoints(space.get()) != 3) return;
        const Handle type = stringType();
        char* names[3] = {};
        if (H5Aread(attribute.get(), type.get(), names) < 0) return;
        for (std::size_t c = 0; c < 3; ++c)
            if (names[c]) {
                layout.components[c] = names[c];
                H5free_memory(names[c]);
            }
    }

    static void readCalibration(hid_t group, PlateDescription& d) {
        if (H5Aexists(group, "calibration") <= 0) return;
        Handle attribute(H5Aopen(group, "calibration", H5P_DEFAULT), H5Aclose);
        Handle space(H5Aget_space(attribute.get()), H5Sclose);
        hsize_t dims[2] = {0, 0};
        if (H5Sget_simple_extent_ndims(space.get()) != 2 || H5Sget_simple_extent_dims(space.get(), dims, nullptr) < 0)
            return;
        std::vector<float> values(dims[0] * dims[1]);
        if (values.empty() || H5Aread(attribute.get(), H5T_NATIVE_FLOAT, values.data()) < 0) return;
        // From 0, as the plate's own matrix.
        d.calibration = BoundedArray2D<float>(0, static_cast<std::int32_t>(dims[0]) - 1, 0, static_cast<std::int32_t>(dims[1]) - 1);
        for (hsize_t r = 0; r < dims[0]; ++r)
            for (hsize_t c = 0; c < dims[1]; ++c)
                d.calibration(static_cast<std::int32_t>(r), static_cast<std::int32_t>(c)) = values[r * dims[1] + c];
    }

    std::vector<ColumnType> columns_;
    Handle file_;
    RecordingHeader header_;
    RunStatus status_ = RunStatus::Recording;
    std::vector<PlateSummary> summaries_;
    std::vector<std::vector<SampleRow>> plates_;
    std::vector<std::size_t> positions_;
    using Next = std::pair<double, std::size_t>;  // arrival, plate
    std::priority_queue<Next, std::vector<Next>, std::greater<>> order_;
};

}  // namespace

std::unique_ptr<RecordingEncoder> makeHdf5Encoder(RecordingOutput& output, const RecordingHeader& header) {
    return std::make_unique<Hdf5Encoder>(output, header);
}

std::unique_ptr<RecordingReader> openHdf5Recording(const std::string& path) { return std::make_unique<Hdf5Reader>(path); }

}  // namespace ravurevare::tool
