/*
 * Builds the `ravurevare` command line with CLI11, parses it, checks the option combinations CLI11
 * cannot express, and runs the one command named. runTool binds every option to a field of a local
 * options struct per command. The helpers in the anonymous namespace add the option groups that
 * several commands share, along with the validators those groups use. Parsing and the extra checks
 * sit in a first try block whose failures all become exit code 2. Only after that does runTool
 * copy the global values into each command's options, open a ToolSession and dispatch. A second
 * try block maps a signal stop to 128 + the signal and any other exception to 1.
 */
#include "tool.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdlib>

#include "commands.h"
#include "recording_output.h"
#include "sim/simulated_plates.h"
#include "text_output.h"
#include "tool_error.h"
#include "tool_version.h"
#include "trial_files.h"
#ifdef RAVUREVARE_SERVE
#include "serve/serve_command.h"
#endif
#ifdef RAVUREVARE_DOCTOR
#include "doctor_command.h"
#endif

namespace ravurevare::tool {

namespace {

// usageFailure returns this for every parse failure and every UsageError, matching the 2 that
// runTool's declaration promises.
constexpr int kUsageExit = 2;

// NaN passes every range check; rates and durations must be numbers.
const CLI::Validator kFinite(
    [](std::string& text) {
        // strtod reads only the leading number, so "nan" and "inf" come out non-finite and are
        // refused. An empty return tells CLI11 the value passes.
        const double value = std::strtod(text.c_str(), nullptr);
        return std::isfinite(value) ? std::string() : "Value " + text + " is not a finite number";
    },
    "", "FINITE");

// CLI11's PositiveNumber names the largest double, all 309 digits of it, in its message.
CLI::Validator positiveUpTo(double most) {
    // Accepts values in (0, most]: with most 1e6, "0" and "2000000" fail and "5" passes. NaN fails
    // too, since both comparisons are false for it.
    return CLI::Validator(
        [most](std::string& text) {
            const double value = std::strtod(text.c_str(), nullptr);
            return value > 0 && value <= most ? std::string()
                                              : "Value " + text + " is not a number above 0 and at most " + number(most);
        },
        "", "POSITIVE");
}

// Both options repeat into vectors and may be combined; ToolSession::findPlates resolves the
// serials first, then the numbers, and drops repeats.
void addPlateChoice(CLI::App* command, PlateChoice& choice) {
    command->add_option("--serial", choice.serials, "Only the plate with this serial number (repeatable)")
        ->type_name("SERIAL");
    // The check refuses 0 and negatives at parse time, so plate numbers reaching findPlates start
    // from 1.
    command->add_option("--plate", choice.numbers, "Only the plate with this number, from 1, as `list` shows it (repeatable)")
        ->type_name("N")
        ->check(positiveUpTo(1e6));
}

// The common shape of list, info, status and zero: a subcommand with a plate choice and --json. It
// returns the subcommand so a caller can add more options, as zero does.
CLI::App* addReport(CLI::App& app, const char* name, const char* description, ReportOptions& options) {
    CLI::App* command = app.add_subcommand(name, description);
    addPlateChoice(command, options.choice);
    command->add_flag("--json", options.json, "Write JSON instead of text");
    return command;
}

// The checks run in order: Number refuses text that is no number, kFinite refuses nan and inf, and
// Range keeps 2.5 to 1000. The option is returned so callers decide on capture_default_str; zero
// leaves it off because its default is the plate's own rate.
CLI::Option* addRate(CLI::App* command, double& rate, const char* what) {
    return command->add_option("--rate", rate, what)
        ->type_name("HZ")
        ->check(CLI::Number)
        ->check(kFinite)
        ->check(CLI::Range(2.5, 1000.0));
}

// The chosen name is made into a file name's extension so that the same lookup `--output` uses
// decides the format, with Csv when the lookup has no match.
SampleFormat formatNamed(const std::string& name) {
    return formatForName("recording." + name, SampleFormat::Csv);
}

// An empty name would record and then have nowhere to put the file.
const CLI::Validator kNonEmpty([](std::string& text) { return text.empty() ? std::string("the name is empty") : std::string(); },
                               "", "NONEMPTY");

// `--lsl` and its stream names; returns the flag.
CLI::Option* addLslOptions(CLI::App* command, LslOptions& options) {
    // --lsl-prefix and --lsl-chunk each `needs` this flag, so giving either without --lsl is a
    // parse error.
    auto* lsl = command->add_flag("--lsl", options.publish,
                                  "Publish every plate as a Lab Streaming Layer stream too, with a marker stream");
    command->add_option("--lsl-prefix", options.prefix, "The streams' names: PREFIX <serial number>")
        ->type_name("PREFIX")
        ->check(kNonEmpty)
        ->needs(lsl)
        ->capture_default_str();
    // capture_default_str shows the field's preset value in --help; the range keeps a chunk
    // between 1 and 1000 ms.
    command->add_option("--lsl-chunk", options.chunkMs,
                        "Milliseconds of a plate's frames sent together: the most an inlet waits for a frame; "
                        "shorter costs more CPU (liblsl's cost is per chunk)")
        ->type_name("MS")
        ->check(CLI::Number)
        ->check(CLI::Range(1.0, 1000.0))
        ->needs(lsl)
        ->capture_default_str();
    return lsl;
}

// Shared by record and stream, so both take the same plate choice, rate, stop condition, format
// and LSL options.
void addRecordingOptions(CLI::App* command, RecordOptions& options) {
    addPlateChoice(command, options.choice);
    addRate(command, options.rateHz, "Samples per second, 2.5 to 1000 (the plate picks the nearest rate it has)")
        ->capture_default_str();
    // The pointer is kept so --duration can exclude it: giving both --samples and --duration is a
    // parse error.
    auto* samples = command->add_option("--samples", options.samples, "Stop after N samples from each plate")
                        ->type_name("N")
                        ->check(positiveUpTo(1e12));
    command->add_option("--duration", options.durationS, "Stop after this many seconds")
        ->type_name("SECONDS")
        ->check(CLI::Number)
        ->check(kFinite)
        ->check(positiveUpTo(1e9))
        ->excludes(samples);
    // A callback rather than a plain option so formatGiven records an explicit choice; without it
    // runTool later derives the format from --output's extension. IsMember runs before the
    // callback, so the callback only sees the four listed names.
    command
        ->add_option_function<std::string>(
            "--format",
            [&options](const std::string& name) {
                options.format = formatNamed(name);
                options.formatGiven = true;
            },
            "csv, ndjson (one JSON object per line), hdf5 or c3d (files only); by default the output's "
            "extension (.csv, .ndjson, .h5, .c3d) says, else csv")
        ->type_name("FORMAT")
        ->check(CLI::IsMember({"csv", "ndjson", "hdf5", "c3d"}));
    // addLslOptions returns the --lsl flag so that --lsl-wait, which serve does not have, can need
    // it as well.
    CLI::Option* lsl = addLslOptions(command, options.lsl);
    command->add_option("--lsl-wait", options.lsl.waitS,
                        "Start once a recorder listens to every stream (plates and markers), waiting at most this long")
        ->type_name("SECONDS")
        ->check(CLI::Number)
        ->check(CLI::Range(0.0, 3600.0))
        ->needs(lsl);
}

// One line on err, prefixed with the tool's name and ending with the hint to --help.
int usageFailure(std::ostream& err, const std::string& message) {
    err << "ravurevare: " << message << " (see --help)\n";
    return kUsageExit;
}

// CLI11 reports a word that names no command as a missing command; say which word it was.
std::string unknownCommand(int argc, const char* const* argv) {
    // Starts after argv[0] and skips the word after --sim and --trace, the global options that
    // take a value, so "--sim 2" never counts 2 as a command word. "ravurevare --sim 2 lst" gives
    // "unknown command 'lst'". With no such word it returns empty, and runTool then uses CLI11's
    // own message.
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--sim" || word == "--trace") {
            ++i;
        } else if (!word.empty() && word[0] != '-') {
            // serve is named only in builds compiled with it.
            return "unknown command '" + word + "'; the commands are list, info, status, zero, record, stream, plot, convert"
#ifdef RAVUREVARE_SERVE
                   ", serve"
#endif
                ;
        }
    }
    return {};
}

// RAVUREVARE_SIMULATE=N acts like --sim N, as it does for the COM component; unset or empty, it
// means real plates. Anything else is an error: a mistyped number must not send a test run to
// the real plates.
int simulatedFromEnvironment() {
    // Unset or empty gives 0, which leaves real plates in place.
    const char* value = std::getenv("RAVUREVARE_SIMULATE");
    if (!value || *value == '\0') return 0;
    char* end = nullptr;
    // strtol with an end pointer: "2x" stops before x and fails the *end check, "0" fails count <
    // 1, and "3" returns 3. The accepted range is the same 1 to kMaxSimulatedPlates that --sim
    // allows.
    const long count = std::strtol(value, &end, 10);
    if (end == value || *end != '\0' || count < 1 || count > sim::kMaxSimulatedPlates)
        throw UsageError("RAVUREVARE_SIMULATE=" + std::string(value) + " is not a number of simulated plates from 1 to " +
                         std::to_string(sim::kMaxSimulatedPlates));
    return static_cast<int>(count);
}

}  // namespace

// Every option writes into locals declared here and the callbacks capture them by reference, so
// these locals must stay alive until parsing and the run are over.
int runTool(int argc, const char* const* argv, ToolStreams streams, const ToolSetup& setup) {
    CLI::App app{"Finds USB force plates, shows their records and status, zeroes them and records their forces.",
                 "ravurevare"};
    // Exactly one command must be given; none, or two, is a ParseError, which becomes exit code 2
    // below.
    app.require_subcommand(1);
    // Global options may also follow the command: `ravurevare record --sim 2 ...`.
    app.fallthrough();
    // --version throws CallForVersion during parse, which is answered by app.exit below.
    app.set_version_flag("--version", std::string("ravurevare ") + kToolVersion);

    // The test hooks go straight across from ToolSetup; --sim and --trace write into the same
    // SessionSetup during parsing.
    SessionSetup sessionSetup;
    sessionSetup.virtualClock = setup.virtualClock;
    sessionSetup.onSimulatedBus = setup.onSimulatedBus;
    sessionSetup.beforeSimulatedBusEnds = setup.beforeSimulatedBusEnds;
    sessionSetup.onLoop = setup.onLoop;
    app.add_option("--sim", sessionSetup.simulatedPlates,
                   "Use N simulated plates (serial numbers SIM0001 ..., a known constant load after zeroing) "
                   "instead of real ones; RAVUREVARE_SIMULATE=N does the same")
        ->type_name("N")
        ->check(CLI::Range(1, sim::kMaxSimulatedPlates));
    app.add_option("--trace", sessionSetup.traceFile,
                   "Write every report to and from the plates to FILE: milliseconds, > or <, path, bytes")
        ->type_name("FILE");
    // One global flag, copied after parsing into the options of every command that writes files,
    // and into the trace setting.
    bool force = false;
    app.add_flag("--force", force, "Replace files that exist: the recording, the picture, the trace");

#ifdef RAVUREVARE_DOCTOR
    // doctor's --seconds allows 0, meaning no recording; the other checks refuse nan, inf and
    // anything beyond an hour.
    DoctorOptions doctorOptions;
    CLI::App* doctor = app.add_subcommand(
        "doctor", "Check this machine for plates: kernel, udev, the rules file, each plate node's access and "
                  "report format, the plates found and a recording from each; exit code 1 when a plate node "
                  "cannot be used or a recording lost frames");
    doctor->add_flag("--json", doctorOptions.json, "Write JSON instead of text");
    doctor->add_option("--seconds", doctorOptions.seconds, "Record from every plate for this long, at 1000 Hz (0: no recording)")
        ->type_name("SECONDS")
        ->check(CLI::Number)
        ->check(kFinite)
        ->check(CLI::Range(0.0, 3600.0))
        ->capture_default_str();
#endif
    // list, info and status differ only in their description and the function runTool later calls.
    ReportOptions listOptions, infoOptions, statusOptions;
    CLI::App* list = addReport(app, "list", "List the plates found: position, serial number, firmware, path, type",
                               listOptions);
    CLI::App* info = addReport(
        app, "info", "Show each plate's identity, firmware, calibration matrix, zero sets, converter settings and "
                     "service dates", infoOptions);
    CLI::App* status = addReport(
        app, "status", "Show each plate's temperatures, excitation, hours on, uses and state", statusOptions);

    ZeroOptions zeroOptions;
    // zero is a report command plus a rate, a sample count and --store; zeroOptions.report carries
    // the plate choice and --json.
    CLI::App* zero = addReport(app, "zero",
                               "Zero the plates: show each one's averages and deviations, and keep the zero for "
                               "`record --no-zero` (the plate's own records are left alone unless --store)",
                               zeroOptions.report);
    addRate(zero, zeroOptions.rateHz, "Zero at this rate (default: the rate the plate is set to)");
    zero->add_option("--samples", zeroOptions.samples, "Samples of the zeroing run")
        ->type_name("N")
        ->check(CLI::Range(1, 100000))
        ->capture_default_str();
    zero->add_flag("--store", zeroOptions.store, "Also write the zero set into the plate's memory");

    RecordOptions recordOptions;
    CLI::App* record = app.add_subcommand(
        "record", "Zero the plates, then record from all of them together until --samples, --duration or Ctrl-C");
    addRecordingOptions(record, recordOptions);
    record->add_option("--output", recordOptions.output, "The file to write, - for standard output")
        ->type_name("FILE")
        ->required()
        ->check(kNonEmpty);
    // A flag callback rather than a bound bool, because --no-zero clears recordOptions.zero
    // instead of setting it.
    record->add_flag_callback(
        "--no-zero", [&recordOptions] { recordOptions.zero = false; },
        "Do not zero first: use the zero kept by `ravurevare zero`, else the plate's stored one");
    record->add_option("--zero-samples", recordOptions.zeroSamples, "Samples of each plate's zeroing run")
        ->type_name("N")
        ->check(CLI::Range(1, 100000))
        ->capture_default_str();
    record->add_option("--zero-rate", recordOptions.zeroRateHz, "Zero at this rate (default: the recording's)")
        ->type_name("HZ")
        ->check(CLI::Number)
        ->check(kFinite)
        ->check(CLI::Range(2.5, 1000.0));
    record->add_flag("--stats", recordOptions.stats,
                     "After the run, print per plate the time from a frame's arrival to its processing (p50, "
                     "p99, max) and the frames taken per pass");
    // The callback receives every --meta value at once. Each key is compared against those already
    // kept, so "--meta subject=A --meta subject=B" throws UsageError on the second, and that
    // UsageError leaves app.parse and ends in exit code 2.
    record
        ->add_option_function<std::vector<std::string>>(
            "--meta",
            [&recordOptions](const std::vector<std::string>& entries) {
                for (const auto& entry : entries) {
                    auto [key, value] = metaEntry(entry);
                    for (const auto& kept : recordOptions.meta)
                        if (kept.first == key) throw UsageError("--meta " + key + " is given twice");
                    recordOptions.meta.emplace_back(std::move(key), std::move(value));
                }
            },
            "KEY=VALUE for the recording's header, in every format (subject, condition, …; repeatable)")
        ->type_name("KEY=VALUE");
    // The trigger option is kept so --pre, --post and --trials can each `need` it; without
    // --trigger, any of them is a parse error.
    auto* trigger = record
                        ->add_option_function<std::string>(
                            "--trigger", [&recordOptions](const std::string& text) { recordOptions.trigger = parseTrigger(text); },
                            "Record one trial: start when a plate's component crosses a threshold (force2>20), with "
                            "--pre seconds before it, and end --post seconds after it or when it crosses back")
                        ->type_name("CONDITION");
    record->add_option("--pre", recordOptions.preS, "Seconds before the trigger a trial starts with")
        ->type_name("SECONDS")
        ->check(CLI::Number)
        ->check(kFinite)
        ->check(CLI::Range(0.0, 60.0))
        ->needs(trigger)
        ->capture_default_str();
    record->add_option("--post", recordOptions.postS, "Seconds after the trigger a trial ends at the latest")
        ->type_name("SECONDS")
        ->check(CLI::Number)
        ->check(kFinite)
        ->check(positiveUpTo(3600))
        ->needs(trigger)
        ->capture_default_str();
    // --trials also needs a named file, which runTool checks after parsing, because CLI11 cannot
    // compare it with --output's value.
    record->add_option("--trials", recordOptions.trials,
                       "Record up to N triggered trials, each to its own file numbered before the extension "
                       "(walk-001.h5, walk-002.h5, ...)")
        ->type_name("N")
        ->check(CLI::Range(1, kMostTrials))
        ->needs(trigger);
    record->add_flag("--store", recordOptions.store,
                     "Keep the rate in the plates and write the new zero into them (by default the plates are "
                     "left as they were)");

    // stream starts from the kept zero rather than zeroing, and has no --output, so its samples
    // always go to standard output.
    RecordOptions streamOptions;
    streamOptions.zero = false;
    streamOptions.describe = false;
    CLI::App* stream = app.add_subcommand(
        "stream", "Write live samples to standard output until interrupted, with the zero kept by `ravurevare zero`");
    addRecordingOptions(stream, streamOptions);

    PlotOptions plotOptions;
    CLI::App* plot = app.add_subcommand("plot", "Draw a recording's forces (CSV, NDJSON or HDF5) per plate as an SVG "
                                                "picture with named axes, gaps and clipping marked");
    // ExistingFile refuses a missing path at parse time, before any plate is opened.
    plot->add_option("FILE", plotOptions.input, "The recording")->required()->check(CLI::ExistingFile);
    plot->add_option("--output", plotOptions.output, "The picture (default: FILE with .svg)")->type_name("FILE");

    ConvertOptions convertOptions;
    // convert's --format has no formatGiven; the default when it is absent is left to runConvert.
    CLI::App* convert = app.add_subcommand(
        "convert", "Write a recording (CSV, NDJSON or HDF5) in another format: CSV, NDJSON, HDF5 or C3D, as OUT's "
                   "extension or --format says");
    convert->add_option("IN", convertOptions.input, "The recording")->required()->check(CLI::ExistingFile);
    convert->add_option("OUT", convertOptions.output, "The file to write, - for standard output")
        ->required()
        ->check(kNonEmpty);
    convert
        ->add_option_function<std::string>(
            "--format", [&convertOptions](const std::string& name) { convertOptions.format = formatNamed(name); },
            "csv, ndjson, hdf5 or c3d (default: OUT's extension, else csv)")
        ->type_name("FORMAT")
        ->check(CLI::IsMember({"csv", "ndjson", "hdf5", "c3d"}));

#ifdef RAVUREVARE_SERVE
    ServeOptions serveOptions;
    CLI::App* serve = app.add_subcommand(
        "serve", "Show the plates' forces live in a browser page, with buttons to zero and to record (to files "
                 "like `record`'s)");
    addPlateChoice(serve, serveOptions.choice);
    addRate(serve, serveOptions.rateHz, "Samples per second, 2.5 to 1000")->capture_default_str();
    // The validator runs splitListenAddress only to test the text and returns its UsageError
    // message, so a bad HOST:PORT fails during parsing with that message; the split result is
    // discarded.
    serve->add_option("--listen", serveOptions.listen,
                      "HOST:PORT to listen on; any host but a loopback one needs the access token printed at the "
                      "start; port 0 picks a free one")
        ->type_name("HOST:PORT")
        ->check(CLI::Validator(
            [](std::string& text) {
                try {
                    splitListenAddress(text);
                    return std::string();
                } catch (const UsageError& e) {
                    return std::string(e.what());
                }
            },
            "", "HOST:PORT"))
        ->capture_default_str();
    addLslOptions(serve, serveOptions.lsl);
    // ExistingDirectory makes a missing recordings directory a parse error rather than a failure
    // on the first recording.
    serve->add_option("--recordings", serveOptions.recordings, "The directory for recordings started from the page")
        ->type_name("DIR")
        ->check(CLI::ExistingDirectory)
        ->capture_default_str();
#endif

    try {
        app.parse(argc, argv);
        // --sim wins; the environment is read only when it is absent. The call comes after parsing
        // for every command, so a bad RAVUREVARE_SIMULATE fails plot and convert too.
        if (sessionSetup.simulatedPlates == 0) sessionSetup.simulatedPlates = simulatedFromEnvironment();
        // A chained assignment: the one --force value goes to the trace and to the record, plot
        // and convert options.
        sessionSetup.replaceTrace = recordOptions.force = plotOptions.force = convertOptions.force = force;
        // Without --format, the recording's format comes from --output's name, falling back to Csv
        // when formatForName does not recognise it.
        if (!recordOptions.formatGiven) recordOptions.format = formatForName(recordOptions.output, SampleFormat::Csv);
        // Binary formats need a file: record may not send one to "-", and stream, which always
        // writes to standard output, may not use one at all.
        if ((record->parsed() && isBinary(recordOptions.format) && recordOptions.output == "-") ||
            (stream->parsed() && isBinary(streamOptions.format)))
            throw UsageError("HDF5 and C3D recordings are files: use `record --output FILE`");
        // Each trial is written to its own numbered file derived from the output name, which "-"
        // cannot give.
        if (record->parsed() && recordOptions.trials > 0 && recordOptions.output == "-")
            throw UsageError("--trials writes a numbered file per trial: --output must name a file");
        // sameFile compares the two paths as files, so the same file named two ways is caught
        // before either one is opened.
        if (record->parsed() && !sessionSetup.traceFile.empty() && sameFile(sessionSetup.traceFile, recordOptions.output))
            throw UsageError("--trace and --output name the same file: " + recordOptions.output);
    } catch (const CLI::CallForHelp& e) {
        // The help and version requests end parsing by exception; app.exit prints the text and
        // returns CLI11's exit code.
        return app.exit(e, streams.out, streams.err);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e, streams.out, streams.err);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e, streams.out, streams.err);
    } catch (const CLI::ParseError& e) {
        // get_subcommands is empty when no command word matched. Only then is the first bare word
        // named as the unknown command; otherwise CLI11's message stands.
        const std::string unknown = app.get_subcommands().empty() ? unknownCommand(argc, argv) : std::string();
        return usageFailure(streams.err, unknown.empty() ? e.what() : unknown);
    } catch (const UsageError& e) {
        return usageFailure(streams.err, e.what());
    }

    try {
        // plot and convert work only on files, so they return before a ToolSession exists; no
        // plates are opened for them.
        if (plot->parsed()) return runPlot(plotOptions, streams.out);
        if (convert->parsed()) return runConvert(convertOptions, streams.out);
        // Progress goes to err and shows only when err is a terminal.
        TerminalProgress progress(streams.err, streams.errIsTerminal);
        // The constructor can throw ToolError or std::system_error, both caught below as exit code
        // 1; the destructor runs as runTool returns, after the command.
        ToolSession session(sessionSetup);
        if (list->parsed()) return runList(session, listOptions, streams.out, progress);
#ifdef RAVUREVARE_DOCTOR
        // doctor is told whether the plates are simulated; the value is set before the check so it
        // is in place if doctor was chosen.
        doctorOptions.simulated = sessionSetup.simulatedPlates != 0;
        if (doctor->parsed()) return runDoctor(session, doctorOptions, streams.out, progress);
#endif
        if (info->parsed()) return runInfo(session, infoOptions, streams.out, progress);
        if (status->parsed()) return runStatus(session, statusOptions, streams.out, progress);
        if (zero->parsed()) return runZero(session, zeroOptions, streams.out, progress);
#ifdef RAVUREVARE_SERVE
        if (serve->parsed()) return runServe(session, serveOptions, streams.out, progress);
#endif
        // Samples go to out, so stream's messages go to err.
        if (stream->parsed()) return runRecord(session, streamOptions, streams.out, streams.err, progress);
        // record is the only command left, since exactly one was required. Its messages go to err
        // when the recording itself goes to standard output, and to out otherwise.
        return runRecord(session, recordOptions, streams.out, recordOptions.output == "-" ? streams.err : streams.out,
                         progress);
    } catch (const StoppedBySignal& e) {
        streams.err << "ravurevare: " << e.what() << '\n';
        // For example a recording stopped by SIGINT, signal 2, exits with 130.
        return 128 + e.signal();
    } catch (const std::exception& e) {
        streams.err << "ravurevare: " << e.what() << '\n';
        // Any other failure, a ToolError or one from the library, is one line and exit code 1.
        return 1;
    }
}

}  // namespace ravurevare::tool
