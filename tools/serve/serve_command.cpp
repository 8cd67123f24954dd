#include "serve_command.h"

#include <filesystem>
#include <optional>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "kept_zeros.h"
#include "live_view.h"
#include "plate_runs.h"
#include "recording_writer.h"
#include "stop_signals.h"
#include "tool_error.h"
#include "web_server.h"

namespace ravurevare::tool {

namespace {

// The ring of forces the streams read from: ten seconds at the plates' fastest rate, what a
// newly opened page draws at once.
constexpr std::size_t kLatestSamples = 10 * 1000;

std::string pageAddress(const std::string& host, int port, const std::string& token) {
    // An address that means "every interface" is no address to open: name the machine.
    const std::string shown = host == "0.0.0.0" || host == "::" ? hostName() : host;
    const bool v6 = shown.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + shown + "]" : shown) + ":" + std::to_string(port) + "/" +
           (token.empty() ? "" : "?token=" + token);
}

// A page's first event carries the whole ring, about a megabyte at 1000 Hz. Once such a block
// is freed, the C library raises its threshold for mapping blocks of their own to that size, so
// later ones come from the arena of whichever server thread built them, and each arena keeps
// its free top: the server then held 60 to 80 MB at rest instead of 6. A fixed threshold keeps
// large blocks mapped, and given back as they are freed.
void keepLargeBlocksMapped() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

}  // namespace

std::pair<std::string, int> splitListenAddress(const std::string& address) {
    const std::size_t colon = address.rfind(':');
    const auto bad = [&] { return UsageError("--listen wants HOST:PORT (such as 127.0.0.1:8080), not '" + address + "'"); };
    if (colon == std::string::npos || colon == 0) throw bad();
    std::string host = address.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const std::string port = address.substr(colon + 1);
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) throw bad();
    const int number = std::stoi(port);
    if (number > 65535) throw bad();
    return {host, number};
}

int runServe(ToolSession& session, const ServeOptions& options, std::ostream& out, TerminalProgress& progress) {
    using namespace serve;
    keepLargeBlocksMapped();
    StopSignals stop;
    const auto [host, port] = splitListenAddress(options.listen);
    if (!std::filesystem::is_directory(options.recordings))
        throw ToolError("no directory " + options.recordings + " for the recordings");

    const auto plates = session.openPlates(options.choice, progress);
    RateRestorer rates(plates, false);
    setRate(plates, options.rateHz);

    LatestData data(plates.size(), kLatestSamples);
    SharedState state;
    CommandQueue commands;
    RecordingList recordings(options.recordings);
    AccessCheck access(isLoopback(host) ? std::string() : makeToken());
    std::optional<PlateStreams> streams;
    if (options.lsl.publish) {
        const KeptZeros kept;
        std::vector<PlateDescription> described;
        for (const auto& plate : plates) {
            auto [zero, source] = kept.zeroFor(*plate);
            described.push_back(describePlate(*plate, zero, source));
        }
        streams.emplace(options.lsl, described, session.clock(), out);
    }
    LiveView view(session, plates, {data, state, commands, recordings, streams ? &*streams : nullptr}, progress);

    WebServer server({data, state, commands, recordings, access});
    const int bound = server.start(host, port);
    out << "serving " << plates.size() << (plates.size() == 1 ? " plate" : " plates") << " at "
        << pageAddress(host, bound, access.token())
        << "  (Ctrl-C to stop)" << std::endl;
    view.run(stop);
    server.stop();
    return 0;
}

}  // namespace ravurevare::tool
