/*
 * Runs the doctor command. It gathers the machine's facts, finds the session's plates and records
 * from all of them at once while DoctorMeasures times the writes and the CPU. It then prints one
 * report, as tab-separated text or as JSON, and turns the findings into the exit code. runDoctor
 * fixes the order: the measures exist before the plates are found, so writes made while opening
 * them are timed, and they are stopped before the report reads them. findingOf is shared by both
 * writers and by the exit code, so a node gets the same verdict everywhere.
 */
#include "doctor_command.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "common/text.h"
#include "doctor_facts.h"
#include "doctor_measures.h"
#include "json_writer.h"
#include "plate_runs.h"
#include "plate_text.h"
#include "text_output.h"

namespace ravurevare::tool {
namespace {

// Four upper-case hex digits, zero-padded, so 0x1A2 gives "01A2"; a value above 0xFFFF gives more
// digits, and the 8-byte buffer cuts anything past 7.
std::string hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

// One plate's recording.
struct PlateRun {
    std::int64_t samples = 0;
    bool framesLost = false;
    // Only 0 or 1: recordEach sets 1 when the run failed before this plate delivered all its
    // samples.
    int timeouts = 0;
    Latency latency;
};

// A run is clean only with exactly the expected count, so fewer samples are a problem and so are
// more; so is any lost frame or any timeout.
bool clean(const PlateRun& run, std::int64_t expected) {
    return run.samples == expected && !run.framesLost && run.timeouts == 0;
}

// Records `samples` samples from every plate at once at options.rateHz and returns one PlateRun
// per plate, in the order of `plates`. With no samples asked or no plates, nothing is captured or
// timed and the runs stay zeroed.
std::vector<PlateRun> recordEach(ToolSession& session, const std::vector<Plate*>& plates, const DoctorOptions& options,
                                 std::int32_t samples, TerminalProgress& progress, DoctorMeasures& measures) {
    std::vector<PlateRun> runs(plates.size());
    if (samples <= 0 || plates.empty()) return runs;
    // It is constructed before the rate is changed, so it is destroyed on every way out of this
    // function, including a throw from capturePlates.
    const RateRestorer restorer(plates, false);
    setRate(plates, options.rateHz);
    const StopSignals stop;
    CaptureLimits limits;
    limits.samples = samples;
    // Only the capture is bracketed, so the CPU per frame leaves out finding the plates and
    // setting their rates.
    measures.recordingStarts();
    // The row callback does nothing: only the result's per-plate counts and failure text are used,
    // with each plate's latency.
    const CaptureResult result = capturePlates(session, plates, limits, stop, [](const SampleRow&) {}, progress);
    std::int64_t frames = 0;
    // The frames are summed over all plates, so two plates of 10000 samples each give 20000, the
    // divisor of the CPU figures.
    for (const auto& plate : result.plates) frames += plate.samples;
    measures.recordingEnded(frames);
    for (std::size_t i = 0; i < plates.size(); ++i) {
        runs[i].samples = result.plates[i].samples;
        runs[i].framesLost = result.plates[i].framesLost > 0;
        // A plate that failed stopped the run: it timed out, or was removed.
        runs[i].timeouts = !result.failure.empty() && runs[i].samples < samples ? 1 : 0;
        runs[i].latency = plates[i]->latency();
    }
    return runs;
}

// A node's verdict; findingOf returns an empty text for a node with nothing to report.
struct Finding {
    std::string text;  // empty: nothing to say
    bool blocks = false;  // the node cannot serve as a plate's
};

// What stands out about a node: what keeps a plate from using it, or an interface of the plate
// that is not the plate's own (which discovery passes over).
Finding findingOf(const platform::HidrawNodeFacts& node) {
    // The checks run in this order and the first that fails is the finding. Only a node that is
    // initialised, openable by this user and has a readable descriptor is judged on its layout,
    // and that last check is the only one that does not block.
    if (!node.initialised) return {"udev has not processed it", true};
    if (!node.userMayOpen) return {"no access for this user: install the udev rules file", true};
    if (!node.layout) return {"its report descriptor cannot be read", true};
    if (!platform::isPlateLayout(*node.layout)) return {"not a plate's interface (its report descriptor), passed over", false};
    return {};
}

// A numbered layout with input ID 1, a 64-byte input and a 64-byte output gives "numbered (input
// ID 1), input 64 bytes, output 64 bytes".
std::string reportsOf(const platform::ReportLayout& layout) {
    return (layout.numbered ? "numbered (input ID " + std::to_string(layout.inputId) + ")" : std::string("unnumbered")) +
           ", input " + std::to_string(layout.inputLength) + " bytes, output " + std::to_string(layout.outputLength) +
           " bytes";
}

// The direction is upper-cased and the type's first letter lower-cased: type "Interrupt",
// direction "in", address 0x81, bInterval 1 and interval "1ms" give "interrupt IN 81, bInterval 1
// (1ms)".
std::string endpointText(const platform::UsbEndpoint& endpoint) {
    char address[8];
    std::snprintf(address, sizeof address, "%02X", static_cast<unsigned>(endpoint.address));
    std::string direction = endpoint.direction;
    for (char& c : direction) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string type = endpoint.type;
    if (!type.empty()) type[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(type[0])));
    return type + " " + direction + " " + address + ", bInterval " + std::to_string(endpoint.bInterval) + " (" +
           endpoint.interval + ")";
}

// The interface's endpoints, and what it means for the plate's writes when no interrupt OUT
// endpoint is among them: usbhid then sends each output report as a SET_REPORT control transfer.
std::string endpointsText(const std::vector<platform::UsbEndpoint>& endpoints) {
    if (endpoints.empty()) return "unknown";
    std::string text;
    for (const auto& endpoint : endpoints) text += (text.empty() ? "" : ", ") + endpointText(endpoint);
    // An empty list has already returned "unknown", so the note is given only for endpoints that
    // were read. It follows a tab, so in the text report it is a column of its own.
    if (!platform::findEndpoint(endpoints, [](const auto& e) { return e.interruptOut(); }))
        text += "\tno interrupt OUT endpoint: output reports go over the control pipe (SET_REPORT), slower writes";
    return text;
}

std::string oneDecimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// One line per fact, the key first and the fields separated by tabs. Every plate gets a writes
// line; the recording lines appear only when samples were asked, and the cpu line only when,
// besides, some plate was found.
void writeText(std::ostream& out, const MachineFacts& machine, const std::vector<Plate*>& plates,
               const std::vector<PlateRun>& runs, std::int32_t samples, const DoctorMeasures& measures) {
    out << "system\t" << machine.system << '\n';
    out << "udev\t" << (machine.udev.empty() ? "unknown" : machine.udev) << '\n';
    // A missing rules file is reported once; otherwise there is one line per copy found, so a file
    // installed in two directories shows twice.
    if (machine.rulesFiles.empty()) out << "rules\tnot installed (udev/70-ravurevare-plates.rules)\n";
    for (const auto& file : machine.rulesFiles) out << "rules\t" << file << '\n';
    for (const auto& node : machine.nodes) {
        const Finding finding = findingOf(node);
        out << "node\t" << node.node << "\tvendor " << hex4(node.vendorId) << ", product " << hex4(node.productId)
            << ", version " << hex4(node.versionNumber) << ", interface " << node.interfaceNumber << " of "
            << node.interfacesOnDevice << '\t' << (node.layout ? reportsOf(*node.layout) : "no descriptor") << '\t'
            << (finding.text.empty() ? "ok" : finding.text) << '\n';
        out << "endpoints\t" << node.node << '\t' << endpointsText(node.endpoints) << '\n';
    }
    // nullopt, where the kernel refused, and an empty list, where the log was readable but no line
    // matched, are reported differently.
    if (!machine.kernelLog)
        out << "dmesg\tnot readable (kernel.dmesg_restrict: run as root, or set it to 0)\n";
    else if (machine.kernelLog->empty())
        out << "dmesg\tno line about usb or hid\n";
    else
        for (const auto& line : *machine.kernelLog) out << "dmesg\t" << line << '\n';
    if (plates.empty()) out << "plates\tnone found\n";
    for (std::size_t i = 0; i < plates.size(); ++i) {
        const PlateIdentity plate = plates[i]->identity();
        out << "plate " << plate.number << '\t' << printable(plate.serialNumber) << '\t' << firmwareOf(plate) << '\t'
            << printable(plate.path) << '\n';
        out << "writes " << plate.number << '\t';
        // writesTo gives nothing only when there is no backend to watch, so "not measured" means
        // simulated plates; a real plate with no write seen still prints figures.
        if (const auto writes = measures.writesTo(plate.path))
            out << writes->reports << " output reports\tp50 " << writes->p50Micros << " us, p99 " << writes->p99Micros
                << " us, max " << writes->maxMicros << " us\n";
        else
            out << "not measured (simulated plates)\n";
        // runs[i] is read only when samples > 0; with no recording the runs are all zero.
        if (samples <= 0) continue;
        const PlateRun& run = runs[i];
        out << "recording " << plate.number << '\t' << run.samples << " of " << samples << " samples\t"
            << (run.framesLost ? "frames lost" : "no frame lost") << '\t' << run.timeouts << " timeouts\t"
            << "latency p50 " << run.latency.p50Micros << " us, p99 " << run.latency.p99Micros << " us, max "
            << run.latency.maxMicros << " us\n";
    }
    // ioThreadMicros is set only when there is a backend, so its absence is reported as simulated
    // plates.
    if (samples <= 0 || plates.empty()) return;
    const CpuPerFrame& cpu = measures.cpu();
    out << "cpu\t"
        << (cpu.ioThreadMicros ? "I/O thread " + oneDecimal(*cpu.ioThreadMicros) + " us per frame, " : std::string())
        << "host thread " << oneDecimal(cpu.hostThreadMicros) << " us per frame (" << cpu.frames << " frames"
        << (cpu.ioThreadMicros ? ")" : "; no I/O thread: simulated plates)") << '\n';
}

// Holds the same facts as writeText, as one JSON object with the raw values kept. An unknown udev
// version is an empty string and no rules file is an empty array. An unreadable kernel log is
// null, while a readable one without matches is an empty array.
void writeJson(std::ostream& out, const MachineFacts& machine, const std::vector<Plate*>& plates,
               const std::vector<PlateRun>& runs, std::int32_t samples, const DoctorMeasures& measures) {
    JsonWriter json;
    json.beginObject().key("system").string(machine.system).key("udev").string(machine.udev);
    json.key("rules_files").beginArray();
    for (const auto& file : machine.rulesFiles) json.string(file);
    json.endArray().key("nodes").beginArray();
    for (const auto& node : machine.nodes) {
        json.beginObject().key("node").string(node.node).key("vendor").string(hex4(node.vendorId));
        json.key("product").string(hex4(node.productId)).key("version").string(hex4(node.versionNumber));
        json.key("interface").integer(node.interfaceNumber).key("interfaces_on_device").integer(node.interfacesOnDevice);
        json.key("initialised").boolean(node.initialised).key("user_may_open").boolean(node.userMayOpen);
        json.key("reports");
        if (node.layout) {
            json.beginObject().key("numbered").boolean(node.layout->numbered);
            json.key("input_bytes").integer(static_cast<std::int64_t>(node.layout->inputLength));
            json.key("output_bytes").integer(static_cast<std::int64_t>(node.layout->outputLength)).endObject();
        } else {
            json.null();
        }
        json.key("endpoints").beginArray();
        for (const auto& endpoint : node.endpoints) {
            json.beginObject().key("address").integer(endpoint.address).key("type").string(endpoint.type);
            json.key("direction").string(endpoint.direction).key("bInterval").integer(endpoint.bInterval);
            json.key("interval").string(endpoint.interval).endObject();
        }
        json.endArray().key("interrupt_out");
        // null when the endpoints are unknown (an empty list), matching the text's "unknown";
        // otherwise whether an interrupt OUT endpoint is among them.
        if (node.endpoints.empty())
            json.null();  // unknown
        else
            json.boolean(platform::findEndpoint(node.endpoints, [](const auto& e) { return e.interruptOut(); }).has_value());
        const Finding finding = findingOf(node);
        json.key("finding");
        if (finding.text.empty())
            json.null();
        else
            json.string(finding.text);
        // usable is the inverse of blocks, so an interface that is passed over, and so has a
        // finding, still counts as usable.
        json.key("usable").boolean(!finding.blocks).endObject();
    }
    json.endArray().key("dmesg");
    if (machine.kernelLog) {
        json.beginArray();
        for (const auto& line : *machine.kernelLog) json.string(line);
        json.endArray();
    } else {
        json.null();  // not readable
    }
    json.key("plates").beginArray();
    for (std::size_t i = 0; i < plates.size(); ++i) {
        const PlateIdentity plate = plates[i]->identity();
        // This object is closed by the endObject after the recording and writes entries below.
        beginPlateObject(json, *plates[i]);
        json.key("firmware").string(firmwareOf(plate)).key("path").string(plate.path);
        json.key("recording");
        if (samples <= 0) {
            json.null();
        } else {
            const PlateRun& run = runs[i];
            json.beginObject().key("samples").integer(run.samples).key("expected").integer(samples);
            json.key("frames_lost").boolean(run.framesLost).key("timeouts").integer(run.timeouts);
            json.key("latency_p50_us").integer(run.latency.p50Micros).key("latency_p99_us").integer(run.latency.p99Micros);
            json.key("latency_max_us").integer(run.latency.maxMicros).endObject();
        }
        json.key("writes");
        if (const auto writes = measures.writesTo(plate.path)) {
            json.beginObject().key("count").integer(static_cast<std::int64_t>(writes->reports));
            json.key("p50_us").integer(writes->p50Micros).key("p99_us").integer(writes->p99Micros);
            json.key("max_us").integer(writes->maxMicros).endObject();
        } else {
            json.null();  // simulated plates
        }
        json.endObject();
    }
    json.endArray().key("cpu");
    // The same condition as the text report's cpu line.
    if (samples <= 0 || plates.empty()) {
        json.null();
    } else {
        const CpuPerFrame& cpu = measures.cpu();
        json.beginObject().key("frames").integer(cpu.frames).key("io_thread_us_per_frame");
        if (cpu.ioThreadMicros)
            json.number(*cpu.ioThreadMicros);
        else
            json.null();
        json.key("host_thread_us_per_frame").number(cpu.hostThreadMicros).endObject();
    }
    json.endObject();
    out << json.text() << '\n';
}

}  // namespace

// Returns 1 when any node blocks use or, if there was a recording, when any plate's run is not
// clean. The whole report is written first either way.
int runDoctor(ToolSession& session, const DoctorOptions& options, std::ostream& out, TerminalProgress& progress) {
    const MachineFacts machine = gatherMachineFacts(options.simulated);
    // The plates' writes are timed from the first, when they are opened.
    DoctorMeasures measures(session.backendMeasures());
    const auto plates = session.findPlates({}, progress);
    // Truncated toward zero: 10 s at 1000 Hz give 10000 samples and 0.5 s at 3 Hz give 1. 0
    // seconds gives 0, which skips the recording.
    const auto samples = static_cast<std::int32_t>(options.seconds * options.rateHz);
    const std::vector<PlateRun> runs = recordEach(session, plates, options, samples, progress, measures);
    // Unregisters the write callback before the report reads the figures, as DoctorMeasures
    // requires.
    measures.stop();
    if (options.json)
        writeJson(out, machine, plates, runs, samples, measures);
    else
        writeText(out, machine, plates, runs, samples, measures);
    for (const auto& node : machine.nodes)
        if (findingOf(node).blocks) return 1;
    // The samples > 0 test skips the zeroed runs left when nothing was recorded, which would
    // otherwise fail clean.
    for (const PlateRun& run : runs)
        if (samples > 0 && !clean(run, samples)) return 1;
    return 0;
}

}  // namespace ravurevare::tool
