#include "tool.h"

#include <CLI/CLI.hpp>

#include "commands.h"
#include "common/component_error.h"
#include "sim/simulated_plates.h"
#include "tool_error.h"

namespace ravurevare::tool {

int runTool(int argc, const char* const* argv, ToolStreams streams) {
    CLI::App app{"Finds USB force plates, zeroes them and records their forces.", "ravurevare"};
    app.require_subcommand(1);
    // Global options may also follow the command: `ravurevare record --sim 2 ...`.
    app.fallthrough();
    app.failure_message([](const CLI::App*, const CLI::Error& e) {
        return "ravurevare: " + std::string(e.what()) + " (see --help)\n";
    });

    RigOptions rigOptions;
    app.add_option("--sim", rigOptions.simulatedPlates,
                   "Use N simulated plates (serial numbers SIM0001 ..., a known constant load after zeroing) "
                   "instead of real ones")
        ->type_name("N")
        ->check(CLI::Range(1, sim::kMaxSimulatedPlates));
    app.add_option("--trace", rigOptions.traceFile,
                   "Write every report to and from the plates to FILE: milliseconds, > or <, path, bytes")
        ->type_name("FILE");

    CLI::App* list = app.add_subcommand("list", "List the plates found: path, serial number, firmware, type");

    RecordOptions record;
    CLI::App* recordCommand =
        app.add_subcommand("record", "Zero every plate, then record from all of them together into a CSV file");
    // The rates the plate's converter can run; between them it picks the nearest one it has.
    recordCommand->add_option("--rate", record.rateHz, "Samples per second (the plate picks the nearest rate it has)")
        ->type_name("HZ")
        ->check(CLI::Range(2.5, 1000.0))
        ->capture_default_str();
    recordCommand->add_option("--samples", record.samples, "Samples to record from each plate")
        ->type_name("N")
        ->check(CLI::Range(1, 1000000))
        ->capture_default_str();
    recordCommand->add_option("--zero-samples", record.zeroSamples, "Samples of each plate's zeroing run")
        ->type_name("N")
        ->check(CLI::Range(1, 100000))
        ->capture_default_str();
    recordCommand->add_option("--output", record.output, "The CSV file to write")->type_name("FILE")->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e, streams.out, streams.err);
    }

    try {
        PlateRig rig(rigOptions);
        if (list->parsed()) return runList(rig, streams.out);
        TerminalProgress progress(streams.err, streams.errIsTerminal);
        return runRecord(rig, record, streams.out, progress);
    } catch (const std::exception& e) {
        streams.err << "ravurevare: " << e.what() << '\n';
        return 1;
    }
}

}  // namespace ravurevare::tool
